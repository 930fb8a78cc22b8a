#pragma once
// The program's exit statuses, shared by every front-end.

namespace velmora {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitExchangeFailed = 1;  // an exchange did not complete, or input was left
inline constexpr int kExitCannotStart = 2;     // bad options, or no display for the window

}  // namespace velmora
