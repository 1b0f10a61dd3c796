// SPDX-License-Identifier: MIT
#pragma once

namespace krprax::collector::program {

// Overwrites, in the process's own arguments, every password a PostgreSQL URI among them
// holds (as `--db URI` or `--db=URI`), so that ps and /proc/PID/cmdline show it as ***.
// Other local users can read both for as long as the process runs; they could read it
// from its start until this is called, so PGPASSWORD or a password file is safer still.
void hideDatabasePasswords(int argc, char** argv);

}  // namespace krprax::collector::program
