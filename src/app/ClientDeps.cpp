/*
 * Fills a ClientDeps with the machine's real factories, which the main window falls back on for
 * any entry a caller leaves empty. startConnection and localPlayClock stay unset and netTimings
 * keeps its defaults.
 */
#include "app/ClientDeps.h"

#include "app/ConnectLog.h"
#include "app/LocalSettings.h"
#include "net/ConnectDlg.h"
#include "platform/Paths.h"

#include <cstdio>
#include <mutex>

ClientDeps ClientDeps::Defaults()
{
    ClientDeps d;
    // The inhibitor is returned as an opaque shared_ptr<void> token; dropping the last copy
    // destroys it.
    d.inhibitScreenSaver = [] { return std::shared_ptr<void>(std::make_shared<ScreenSaverInhibitor>()); };
    d.hasSoundDevice = [] {
        const bool has = HasSoundDevice();
        // The sound library's own complaints go to the trace; the operator
        // at a terminal is told once, in one line, why he hears nothing.
        if (!has) {
            // The function-local once_flag spans the whole process, so the stderr line appears at
            // most once, however often the check runs.
            static std::once_flag told;
            std::call_once(told, [] { std::fputs("clientk5: no sound device found; audio is off\n", stderr); });
        }
        return has;
    };
    d.loadDecoder = []() -> std::unique_ptr<DecoderLibrary> {
        auto lib = std::make_unique<DecoderLibrary>();
        // A failed Load yields null and the unique_ptr frees the unloaded library.
        if (!lib->Load())
            return nullptr;
        return lib;
    };
    d.loadResources = []() -> std::unique_ptr<ResourceLibrary> {
        auto lib = std::make_unique<ResourceLibrary>();
        if (!lib->Load(ResourceLibrary::DefaultFile()))
            return nullptr;
        return lib;
    };
    d.createMixer = [] { return CreateMasterMixer(); };
    d.enumMonitors = [] { return EnumMonitors(); };
    d.isReadOnlyMedia = [] { return Paths::IsReadOnlyMedia(); };
    d.createConnectLog = [] { return std::make_unique<CConnectLog>(); };
    d.now = [] { return std::time(nullptr); };
    d.probeDisk = ProbeDisk;
    d.findSettingsFile = [] { return Paths::FindSettingsFile(); };
    d.userLanguageId = [] { return GetUserDefaultLangId(); };
    d.runConnectDialog = [](QWidget* parent, IConnectDlgHost& host, IConnectTarget& target, BYTE alpha) {
        return RunConnectDialog(parent, host, target, alpha);
    };
    return d;
}
