// Linked with every object of the platform library and nothing of the
// program above it: if this links, the platform stands on its own.
int main() { return 0; }
