// Waiting for the next thing to happen.
//
// Every polling loop of the program calls idle() once per pass. Live, it
// is poll() on the keyboard and the serial descriptor for at most 10 ms,
// moving what arrived into the console's key queue and the port's receive
// buffer, so the program neither spins nor misses input. In tests, fake time
// moves on to the next scheduled event.
#pragma once

namespace synclok {

class EventLoop {
public:
    virtual ~EventLoop() = default;
    virtual void idle() = 0;
};

// Thrown by idle() when SIGINT, SIGTERM or SIGHUP arrived: the program
// unwinds, restores the terminal and closes the port.
struct Terminated {
    int signal;
};

}  // namespace synclok
