// A private X display (Xvfb on a free display number, one per test process,
// ended with the process however it ends) with the renderer attached, and
// what the tests read off the screen.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/forms/form.h"

namespace screentest {

enum class Display { Ready, Missing, Failed };
// Starts the display and attaches the renderer on first use.
Display Screen();
// Why the display failed: each attempt's cause, with what Xvfb said.
const std::string& ScreenProblem();
// The Xvfb process serving the display, or -1.
pid_t ScreenServer();

// A test needs the screen: skipped only when Xvfb is not installed and CI
// is unset; with CI set a missing display fails the test.
#define NEED_SCREEN()                                                                         \
    do {                                                                                      \
        const ::screentest::Display d_ = ::screentest::Screen();                              \
        if (d_ == ::screentest::Display::Failed) FAIL() << ::screentest::ScreenProblem();     \
        if (d_ == ::screentest::Display::Missing) {                                           \
            if (std::getenv("CI") && *std::getenv("CI")) FAIL() << "Xvfb is not installed";   \
            GTEST_SKIP() << "Xvfb is not installed";                                          \
        }                                                                                     \
    } while (0)

// A plain form of that inner size in pixels.
std::shared_ptr<vb::Form> NewTestForm(const std::string& name, int widthPx, int heightPx);
// Shows the form and pumps until its window is on the screen; the window.
QWidget* ShowOnScreen(vb::Form& form);
// What the widget shows now.
QImage Grab(QWidget* w);
// A model colour (0x00BBGGRR) as the screen shows it.
QColor Rgb(int32_t colorref);

// The visible top-level widget of that type (a message box, a menu, a file
// dialog), or nullptr.
template <class T>
T* ShownTopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
}

}  // namespace screentest
