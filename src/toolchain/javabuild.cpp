// The Java build routines: run under jdb, Maven.
#include "toolchain/javabuild.h"

#include "core/settings.h"
#include "core/translate.h"
#include "gui/dialogs.h"
#include "gui/workbench.h"
#include "toolchain/javatools.h"

// Starts a Java class under the debugger and builds the Maven command, keeping the last class and
// goal in the settings. RunJavaProgram settles the class name first and only then stores and runs
// it; RunMaven stores the goal and leaves running the command to its caller.
void RunJavaProgram(const QString &fileName, const QString &sourceText)
{
    TWorkbench *workbench = Workbench();
    if (!workbench || workbench->ActiveDebugger())
        return;
    QString main = ReadSetting(QStringLiteral("java_main_class"));
    if (main.isEmpty())
        main = DefaultMainClass(fileName, sourceText);
    if (!Dialogs::InputQuery(Translate(QStringLiteral("ask_main_class")), main))
        return;
    // The trimmed name is what gets checked, stored and run: " p.App " passes as "p.App", while a
    // blank answer is refused.
    main = main.trimmed();
    if (!IsJavaClassName(main)) {
        Dialogs::ShowError(TranslateOr("main_class_invalid",
                                       "%s is not a Java class name (for example p.App).", {main}));
        return;
    }
    WriteSetting(QStringLiteral("java_main_class"), main);
    // The debugger collects every Java page's breakpoints and runs the program.
    workbench->DebugProgram(QStringLiteral("java"), main, JavaSourceRootOf(fileName, sourceText),
                            {});
}

TCommand RunMaven(const QString &folder, const QString &goal)
{
    WriteSetting(QStringLiteral("maven_target"), goal);
    return MavenCommand(folder, goal);
}
