// Texts between the model (the ANSI code page) and the toolkit (UTF-16).
#pragma once

#include <QString>
#include <string>

#include "platform/win32/codepage.h"

namespace bx::screen {

inline QString Q(const std::string& ansi) {
    const std::u16string u = bx::AnsiToUtf16(ansi);
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

inline std::string A(const QString& text) {
    return bx::Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                               static_cast<size_t>(text.size())));
}

}  // namespace bx::screen
