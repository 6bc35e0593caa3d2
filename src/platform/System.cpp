/*
 * Gives the client what it needs from the desktop and the process: the screen saver is held off
 * over the session D-Bus while a ScreenSaverInhibitor lives, since the cookie Inhibit returns in
 * the constructor is handed back to UnInhibit in the destructor. Screen geometry and a sound-card
 * check are read on demand. The master mixer comes from a factory that can be swapped at run time,
 * with the in-process mixer as the fallback. The rest sets process-wide behaviour and reports the
 * program version.
 */
#include "platform/System.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <csignal>
#include <malloc.h>
#include <regex>

namespace {

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// Calls block for at most this long, so an unresponsive bus delays construction or destruction by
// up to two seconds instead of hanging.
constexpr int kDBusTimeoutMs = 2000;

} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor()
{
    // The bus is only usable once the application object exists.
    if (QCoreApplication::instance() == nullptr)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                       kScreenSaverInterface, QStringLiteral("Inhibit"));
    // Inhibit takes an application name and a reason, and its reply's first argument is the
    // cookie; on an error reply or an empty one m_cookie is left as it was.
    call << QStringLiteral("ClientK5") << QStringLiteral("Showing live video");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kDBusTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_cookie = reply.arguments().constFirst().toUInt();
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    // A cookie of 0 means no inhibition was taken, so there is nothing to release.
    if (m_cookie == 0 || QCoreApplication::instance() == nullptr)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                       kScreenSaverInterface, QStringLiteral("UnInhibit"));
    call << m_cookie;
    // The reply is not checked: a failed UnInhibit is not reported.
    bus.call(call, QDBus::Block, kDBusTimeoutMs);
}

std::array<MonitorInfo, 4> EnumMonitors()
{
    std::array<MonitorInfo, 4> monitors{};
    // Without a GUI application, all four entries are returned as default-constructed.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return monitors;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Only the first four screens are kept: with six screens, entries 0 to 3 are filled; with two,
    // entries 2 and 3 stay default.
    const auto count = std::min<qsizetype>(screens.size(), static_cast<qsizetype>(monitors.size()));
    for (qsizetype i = 0; i < count; ++i) {
        const QScreen* screen = screens[i];
        MonitorInfo& m = monitors[static_cast<std::size_t>(i)];
        m.monitor = screen->geometry();
        m.workArea = screen->availableGeometry();
        m.primary = screen == primary;
        m.name = screen->name().toStdString();
        m.valid = true;
    }
    return monitors;
}

bool HasSoundDevice()
{
    // The kernel's list of sound cards: one " N [id  ]: driver - name" line per
    // card, or "--- no soundcards ---".
    std::ifstream cards("/proc/asound/cards");
    if (!cards)
        return false;
    // This pattern is optional spaces, a card number, spaces, then '['; the "--- no soundcards
    // ---" line has no number, so it never matches.
    static const std::regex cardLine(R"(^\s*\d+\s+\[)");
    std::string line;
    while (std::getline(cards, line)) {
        if (std::regex_search(line, cardLine))
            return true;
    }
    return false;
}

namespace {

class InProcessMixer : public MasterMixer
{
public:
    // Volume is kept within 0 to 65535 here and in SetVolume, so 70000 is held as 65535 and -5 as
    // 0.
    InProcessMixer(int volume, bool mute) : m_volume(std::clamp(volume, 0, 65535)), m_mute(mute) {}
    bool IsReal() const override { return false; }
    int GetVolume() override { return m_volume; }
    bool SetVolume(int volume) override
    {
        m_volume = std::clamp(volume, 0, 65535);
        return true;
    }
    bool GetMute() override { return m_mute; }
    bool SetMute(bool mute) override
    {
        m_mute = mute;
        return true;
    }

private:
    int m_volume;
    bool m_mute;
};

// Atomic so that SetMixerFactory on one thread and CreateMasterMixer on another do not race on the
// pointer.
std::atomic<MixerFactory> g_mixerFactory{nullptr};

} // namespace

std::unique_ptr<MasterMixer> CreateInProcessMixer(int volume, bool mute)
{
    return std::make_unique<InProcessMixer>(volume, mute);
}

void SetMixerFactory(MixerFactory factory)
{
    g_mixerFactory.store(factory);
}

std::unique_ptr<MasterMixer> CreateMasterMixer()
{
    // A null factory, or one that returns null, falls back to the in-process mixer with its
    // default arguments.
    if (MixerFactory factory = g_mixerFactory.load()) {
        if (auto mixer = factory())
            return mixer;
    }
    return CreateInProcessMixer();
}

void IgnoreFileSizeSignal()
{
    // With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending
    // the process.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void ReleaseFreedMemory()
{
#if defined(__GLIBC__)
    // Every arena, not only the main heap's top: the pages of free chunks
    // anywhere in them go back.
    ::malloc_trim(0);
#endif
}

// Each part is cast to 16 bits, so a part above 65535 wraps.
std::array<std::uint16_t, 4> ProgramVersion()
{
    // "+ 0" keeps an empty part (a version with fewer than four parts) valid.
    return {static_cast<std::uint16_t>(CLIENTK5_VERSION_MAJOR + 0),
            static_cast<std::uint16_t>(CLIENTK5_VERSION_MINOR + 0),
            static_cast<std::uint16_t>(CLIENTK5_VERSION_PATCH + 0),
            static_cast<std::uint16_t>(CLIENTK5_VERSION_TWEAK + 0)};
}
