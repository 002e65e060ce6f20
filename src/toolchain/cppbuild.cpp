// The C/C++ build routines.
#include "toolchain/cppbuild.h"
#include "core/settings.h"
#include "core/translate.h"
#include "files/FileSystem.h"
#include "files/dmfiletree.h"
#include "gui/dialogs.h"
#include "gui/workbench.h"
#include "toolchain/makefilegen.h"

// Runs make and the built program through the workbench, and turns the result of makefile
// generation into a text report. RunMake and RunCppProgram return at once when there is no
// workbench, and both take the workspace folder from it; WriteWorkspaceMakefile works only from
// the file system and root it is given. RunCppProgram settles on an executable, stores it under
// "ask_cpp_executable" and hands it to the debugger, so that setting links one run to the next.
void RunMake(const QString &folder, const QString &target, TFileSystemPlugin *fs, bool jumpReadOnly)
{
    TWorkbench *workbench = Workbench();
    if (!workbench)
        return;
    const TMakeCommand cmd = MakeCommand(workbench->CurrentFolder(), folder, target, fs,
                                         ReadSetting(QStringLiteral("gcc_dir")));
    // A command that runs in the workspace clears jumpReadOnly whatever the caller passed;
    // elsewhere the caller's choice holds.
    workbench->RunInBuildPanel(cmd.CommandLine(), cmd.Folder, true, {}, nullptr,
                               cmd.InWorkspace ? false : jumpReadOnly);
}

void RunCppProgram(const QString &, const QString &folder, TFileSystemPlugin *fs)
{
    TWorkbench *workbench = Workbench();
    if (!workbench)
        return;
    QString remembered = ReadSetting(QStringLiteral("ask_cpp_executable"));
    const QString workspace = workbench->CurrentFolder();
    const QString name = ReadExecutableName(JoinPath(workspace, QStringLiteral("Makefile")), fs);
    // This only fills in the dialog's suggestion: a name from the Makefile skips the dialog, and
    // an earlier choice is offered unchanged.
    if (remembered.isEmpty() && name.isEmpty())
        remembered = JoinPath(workspace, DefaultExecutableName());
    QString program;
    if (!name.isEmpty()) {
        program = JoinPath(workspace, name);
    } else {
        program = Dialogs::Choose(0, remembered, Translate(QStringLiteral("ask_executable")));
        if (program.isEmpty())
            return;
    }
    // Comes before the setting is written, so a start given up here leaves the remembered program
    // as it was.
    if (workbench->ActiveDebugger())
        return;
    WriteSetting(QStringLiteral("ask_cpp_executable"), program);
    // The debugger collects every C/C++ page's breakpoints and runs the program.
    workbench->DebugProgram(QStringLiteral("cpp"), program, folder, {});
}

QString WriteWorkspaceMakefile(TFileSystemPlugin *fs, const QString &root)
{
    const TMakefileResult result = GenerateMakefile(fs, root);
    const QString made =
        result.MakefileWritten
            ? FileTreeMessage("makefile_written", "Written: %s", {result.MakefileName})
            : FileTreeMessage("makefile_kept", "Kept as it was: %s", {result.MakefileName});
    const QString dep = FileTreeMessage("makefile_dep_written",
                                        "Written: %s (%s sources, %s headers)",
                                        {result.DependencyFileName, QString::number(result.Sources),
                                         QString::number(result.Headers)});
    QString text = made + QLatin1Char('\n') + dep;
    // Every name brings its line break in front, so the report does not end in an empty line.
    for (const QString &name : result.LeftOut)
        text += QLatin1Char('\n')
                + FileTreeMessage("makefile_left_out",
                                  "Left out of Makefile.dep, its name cannot be written there "
                                  "safely: %s",
                                  {name});
    return text;
}
