// The program's name and version, shown at start and as the first line of every layout file.
#ifndef QUORVEL_BASE_BANNER_H_
#define QUORVEL_BASE_BANNER_H_

#include <string_view>

namespace quorvel {

inline constexpr std::string_view kBanner = "Quorvel 1.04";

}  // namespace quorvel

#endif  // QUORVEL_BASE_BANNER_H_
