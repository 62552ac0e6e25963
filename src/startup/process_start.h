// What the process sets up before anything else runs: where DLLs may come from, an environment
// an elevated run can trust, standard streams that are safe to write to, and the folder it
// stays in.
#pragma once

namespace orvak {

// Before any DLL loads and before Qt starts. On Windows: no DLL from the current folder or PATH,
// and, elevated, no Qt plugin or platform an unelevated process of this user pointed it to.
// Elsewhere: a closed standard stream would otherwise be the next file opened (the setup log
// would get the progress lines), and a write to a pipe nobody reads would end Setup with SIGPIPE.
void prepareProcess();

// Once the command line's relative paths are resolved (Windows): no folder Setup was started in
// stays held by it or by what it starts, a temporary copy of it among them. Nothing elsewhere.
void leaveStartFolder();

} // namespace orvak
