// The names on drive C: that the shell, mirak and the tools share, each spelt once, in the upper
// case DOS gives the names it creates: the shell's folder C:\MIRAK with dos.pos (the window
// placement), MIRAKWIN.TXT (the window sizes the tools asked for) and REGIS.SYS (the logged-in
// user's number), the shell font, and the users' folders with their mouse cursors.
#pragma once

#include <string>
#include <string_view>

namespace mirak {

inline constexpr std::string_view kMirakFolder = "C:\\MIRAK";
inline constexpr std::string_view kDosPosPath = "C:\\MIRAK\\DOS.POS";
inline constexpr std::string_view kWindowSizesPath = "C:\\MIRAK\\MIRAKWIN.TXT";
inline constexpr std::string_view kUserNumberPath = "C:\\MIRAK\\REGIS.SYS";
inline constexpr std::string_view kDataFolder = "C:\\MIRAK\\DATEN";
inline constexpr std::string_view kSystemFolder = "C:\\MIRAK\\DATEN\\SYSTEM";
inline constexpr std::string_view kShellFontPath = "C:\\MIRAK\\DATEN\\SYSTEM\\SCHRIFT.YMT";
inline constexpr std::string_view kUsersFolder = "C:\\MIRAK\\DATEN\\USER";
inline constexpr std::string_view kCursorFileName = "CURSOR.CUR";

// The folder of the user with the given number, written as the shell writes it ("1" for user 1).
inline std::string UserFolder(std::string_view number) {
  return std::string(kUsersFolder) + "\\U" + std::string(number);
}
// That user's mouse cursor file.
inline std::string UserCursorPath(std::string_view number) {
  return UserFolder(number) + "\\" + std::string(kCursorFileName);
}

}  // namespace mirak
