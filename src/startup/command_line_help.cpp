// The program's --help and --version texts, made from the option rows and the exit-code tables.
#include "startup/command_line.h"

#include "startup/exit_codes.h"

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// The option as --help names it: its one-letter names with one dash, then its name and value.
QString helpLabel(const OptionSpec &option) {
    QStringList names;
    for (const QString &name : option.names.mid(1)) {
        if (name.size() == 1 && name[0].isLetter())
            names << u"-"_s + name;
    }
    names << u"--"_s + option.names.first();
    QString label = names.join(u", "_s);
    if (!option.valueName.isEmpty())
        label += u' ' + option.valueName;
    return label;
}

QString optionsHelp() {
    constexpr qsizetype labelWidth = 23;
    QString text;
    for (const OptionSpec &option : knownOptions()) {
        for (qsizetype i = 0; i < option.help.size(); ++i) {
            const QString label = i == 0 ? helpLabel(option) : QString();
            text += u"  "_s + label.leftJustified(labelWidth - 1) + u' ' + option.help[i] + u'\n';
        }
    }
    return text;
}

} // namespace

QString helpText() {
    return uR"(Usage: OrvakProxySetup [options]

Installs the Orvak Proxy service. Without options the setup wizard opens.

Options:
)"_s + optionsHelp() +
           uR"(
With --silent the command line is strict: an unknown option, a stray argument, an
option given twice or without its value, and --help or --version among other options
end the run with exit code 2. Without --silent the wizard ignores what it does not
know, but where no one can see a window (as SYSTEM under a deployment tool) it does
not open and ends with exit code 2. The options Setup gives only to the copies it
starts itself (not listed here) end any other run with exit code 2, the wizard too.

Switches of other installers, and what to write instead:
  /S, /SILENT, /VERYSILENT, /quiet, /qn, /passive, -s, -q
                         --silent --pbx-domain DOMAIN --auth-key-file PATH
  /log PATH, /l*v PATH   --log PATH
  /x, /uninstall         --uninstall --silent
  /norestart, /SUPPRESSMSGBOXES, /SP-
                         nothing: Setup never restarts the PC and asks nothing
  /D=, /DIR=             nothing: the install folder is always C:\OrvakProxy
  /?                     --help

Exit codes of an install or uninstall (what a deployment tool should make of them):
)"_s + exitCodeTable() +
           uR"(
After 1, 4, 5 or 1602 an upgrade is put back: the files it replaced return from
C:\OrvakProxy\previous and the service is started again when it ran before. One line
on standard error and in the log says whether the previous version runs again, was
put back but does not run (and why), or could not be put back (and what is where).
After 1 or 1602 an uninstall leaves the Apps & features entry and C:\OrvakProxy\setup,
so the entry's uninstall still runs: fix the cause the message names and run it again
to finish the removal.

Exit codes of --status:
)"_s + statusExitCodeTable();
}

QString versionText() {
    return u"Orvak Proxy Setup "_s + QStringLiteral(ORVAK_VERSION);
}

} // namespace orvak
