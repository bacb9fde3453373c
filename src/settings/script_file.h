// The script file KS360.DAT: ten lines, eight quoted texts and two
// integers, read as a stream of items and always written anew with CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace synclok {

class Files;
class Shell;
struct Settings;

inline constexpr std::string_view kScriptFileName = "KS360.DAT";
// Where a damaged script file is kept instead of being destroyed. The
// backups before it move on to KS360.BA1, KS360.BA2 ... KS360.BA9, the
// newest always KS360.BAK; beyond the ninth older one the oldest goes.
inline constexpr std::string_view kScriptBackupName = "KS360.BAK";
inline constexpr int kOlderScriptBackups = 9;
// "KS360.BA1" for n = 1, up to kOlderScriptBackups.
std::string olderScriptBackupName(int n);
// No item holds more; the rest of an over-long item is skipped.
inline constexpr std::size_t kMaxItemLength = 4096;
// No more of the file is read; what lies beyond is ignored.
inline constexpr std::size_t kMaxScriptFileSize = 64 * 1024;

enum class ItemKind { Text, Integer };

// Reads count items from the file's bytes; raises 62 when the file ends
// (or a Ctrl-Z comes) before the last one.
std::vector<std::string> readItems(std::string_view data, const std::vector<ItemKind>& kinds);
// The value of an integer item: the decimal number at its start, else 0.
int integerItem(std::string_view item);

// Items 1 to 10 of the settings from the file's bytes. Raises 62 or 39.
void parseScriptFile(std::string_view data, Settings& s);
// The file's bytes for the settings.
std::string formatScriptFile(const Settings& s);

// Puts settings in force: the program works from them, and the computer
// clock's zone follows their time standard. The one way settings are
// replaced as a whole, so the clock cannot show another zone than theirs.
void useSettings(Shell& sh, Settings& settings, const Settings& s);
// Reads KS360.DAT into the settings through the trap (site 4000) and puts
// them in force; a failed read or parse leaves the settings in force.
void loadSettings(Shell& sh, Settings& settings);
// Moves a damaged KS360.DAT to KS360.BAK, each older backup one name on
// first. Only regular files move on: anything else of a backup's name
// stops the chain there, and a move onto it raises. Raises as moveAside.
void keepDamagedScriptFile(Files& files);
// Shows the saving notice and writes KS360.DAT through the trap (site
// 4500), the settings taking the time standard of the key first. False
// when the disk or the directory refused the file, the settings in memory
// as they were edited.
bool saveSettings(Shell& sh, Settings& settings, std::string_view timeStandardKey);

}  // namespace synclok
