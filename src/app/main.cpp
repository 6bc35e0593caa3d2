#include "app/ClientApp.h"
#include "app/CommandLine.h"
#include "local/LocalEndsStore.h"
#include "platform/RegKey.h"
#include "platform/System.h"
#include "ui/MixerVolume.h"

#include <QApplication>

int main(int argc, char** argv)
{
    IgnoreFileSizeSignal();
    // The command line is the client's own: taken before Qt looks at it.
    const std::string commandLine = JoinArguments(argc, argv);
    CClientApp::SelectQtPlatform();
    // The speakers' mixer is the sound card's when the machine has one.
    SetMixerFactory(&CreateAlsaMasterMixer);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ClientK5"));
    // What the looks at the download folder's sets found is kept beside the
    // settings, for the next start.
    SetLocalEndsStoreFile(LocalEndsStoreBeside(RegKey::StoreFile()));
    CClientApp theApp(commandLine);
    theApp.InitInstance();
    return theApp.ExitCode();
}
