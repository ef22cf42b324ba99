#pragma once
// The only interface between App and the window: App starts the host with
// three callbacks, delivers message texts to it and asks it for the window.
#include <functional>
#include <string>

struct HWND__;

namespace quarnel::app {

struct UiCallbacks {
    // False means refused, with the reason in the error text.
    std::function<bool(const std::string& request, std::string& error)> request;
    // A file was dropped on the window (UTF-8 path).
    std::function<void(const std::string& path)> drop;
    // The user asked to close the window.
    std::function<void()> close;
};

class UiHost {
public:
    virtual ~UiHost() = default;
    virtual bool start(UiCallbacks callbacks, std::string& error) = 0;
    virtual void deliver(const std::string& message) = 0;
    virtual HWND__* native_window() = 0;
};

}  // namespace quarnel::app
