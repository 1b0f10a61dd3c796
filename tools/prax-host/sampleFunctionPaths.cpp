// SPDX-License-Identifier: MIT
#include "prax-host/sampleFunctionPaths.hpp"

#include <algorithm>

namespace praxhost {

// Returns five paths under the given folder, one of them in a private folder, and two fixed ones
// elsewhere, in Unix and Windows style.
std::vector<std::string> sampleFunctionPaths(const std::string& installPath)
{
    std::string backslashed = installPath + "/toolbox/signal/fft.m";
    // Replaces the slashes of the folder too, so "/opt/demo" becomes
    // "\opt\demo\toolbox\signal\fft.m".
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    return {
        installPath + "/toolbox/stats/mean.m",
        installPath + "/toolbox/stats/median.m",
        installPath + "/toolbox/stats/mean.m",
        backslashed,
        installPath + "/toolbox/images/private/imreadHelper.m",
        "/home/demo/work/analysis.m",
        "C:\\Users\\demo\\Documents\\scripts\\helper.m",
    };
}

}  // namespace praxhost
