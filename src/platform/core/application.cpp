#include "platform/core/application.hpp"

namespace vendilox::platform::core {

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
