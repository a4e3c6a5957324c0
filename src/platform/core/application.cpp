/*
 * Carries out the shared rules. A box is either echoed as one "box" line in unattended mode or
 * shown by the system, with the open notice around it. The title and the end request are stored
 * before the system's hook runs.
 */
#include "platform/core/application.hpp"

namespace vendilox::platform::core {

void MessageBoxes::Show(std::string_view caption, std::string_view text, TBoxIcon icon,
                        TBoxOwner owner) {
    if (echo_) {
        std::string line(caption);
        line += ": ";
        line += text;
        echo_("box", line);
        return;
    }
    if (onBoxOpen_)
        onBoxOpen_(true);
    // The destructor tells the handler false even when ShowBox throws, so the window never stays
    // held back.
    struct Answered {
        const std::function<void(bool)>& handler;
        ~Answered() {
            if (handler)
                handler(false);
        }
    } answered{onBoxOpen_};
    ShowBox(caption, text, icon, owner);
}

void Application::SetTitle(std::string_view title) {
    title_ = title;
    TitleChanged();
}

void Application::Terminate() {
    terminated_ = true;
    EndRequested();
}

void Application::ShowException(std::string_view message) {
    // Owned by the program's window, so that the box stays in front of it.
    boxes_.Show(title_, ExceptionText(message), TBoxIcon::Error, TBoxOwner::Window);
}

}  // namespace vendilox::platform::core
