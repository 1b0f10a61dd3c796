// SPDX-License-Identifier: MIT
// Each behaviour of the kit runs in a process of its own, under a time limit, so that a
// platform that hangs or crashes breaks only the behaviours it hangs or crashes in, and the
// tally is printed whatever the platform does.
#pragma once

#include <string>
#include <vector>

namespace krprax::conformance {

// Set in a behaviour's own process: the full name ("Suite.Name") of the one check it runs.
inline constexpr const char* behaviourVariable = "KRPRAX_CONFORMANCE_BEHAVIOUR";
// Set beside it: the process id of the kit that started it.
inline constexpr const char* kitVariable = "KRPRAX_CONFORMANCE_KIT";

// Runs every check the command line (`arguments`, as main was given them) selects (--gtest_filter and the other
// GoogleTest flags apply), each alone in a new process of this program, several at once; prints each broken behaviour
// in words, with its failure or whether it timed out or crashed, and then "conformance: N of M behaviours hold".
// Answers the exit status: 0 when every one holds.
//   KRPRAX_CONFORMANCE_TIME_LIMIT   seconds a behaviour may take (default 30)
//   KRPRAX_CONFORMANCE_JOBS         behaviours run at once (default: the number of cores)
//   KRPRAX_CONFORMANCE_OUTCOMES     a file to write "Suite.Name<TAB>outcome" lines to
int runEachBehaviourAlone(const std::vector<std::string>& arguments);

}  // namespace krprax::conformance
