#include "updater/UserPrompt.h"

#include "updater/UpdaterTexts.h"

#include "platform/MessageBox.h"

#include <QApplication>

#include <cstdlib>
#include <string>

namespace {

// Tried after the platforms that show something, so that a missing or
// unreachable display ends up here instead of ending the program.
constexpr char kNoDisplayPlatform[] = "minimal";

// The platforms Qt would try on its own: the one the environment asks for,
// else the desktop's.
QString WantedPlatforms()
{
    if (const char* wanted = std::getenv("QT_QPA_PLATFORM"); wanted && *wanted)
        return QString::fromLocal8Bit(wanted);
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool bWayland = session && std::string(session) == "wayland" && wayland && *wayland;
    return bWayland ? QStringLiteral("wayland;xcb") : QStringLiteral("xcb");
}

} // namespace

CUserPrompt::CUserPrompt() = default;
CUserPrompt::~CUserPrompt() = default;

bool CUserPrompt::HasDisplay()
{
    if (m_pApplication)
        return m_bHasDisplay;
    if (QCoreApplication::instance())
        return true;  // the caller's own application shows the box
    // Fetchwell's own arguments are not Qt's to read. The platform list is an
    // argument, not an environment variable, so that the client Fetchwell
    // starts does not inherit it.
    const QString wanted = WantedPlatforms();
    m_arguments = {"Fetchwell", "-platform", (wanted + ";" + kNoDisplayPlatform).toStdString()};
    for (std::string& argument : m_arguments)
        m_argv.push_back(argument.data());
    m_argv.push_back(nullptr);
    m_argc = int(m_arguments.size());
    m_pApplication = std::make_unique<QApplication>(m_argc, m_argv.data());
    m_bHasDisplay = QGuiApplication::platformName() != QLatin1String(kNoDisplayPlatform) ||
                    wanted.split(';').contains(QLatin1String(kNoDisplayPlatform));
    return m_bHasDisplay;
}

PromptAnswer CUserPrompt::AskOkCancel(std::string_view question)
{
    if (!HasDisplay())
        return PromptAnswer::NoDisplay;
    const int answer = platform::messageBox(std::string(question), std::string(updater_text::kBoxCaption),
                                            platform::MB_OKCANCEL);
    return answer == int(platform::IDOK) ? PromptAnswer::Ok : PromptAnswer::Cancel;
}
