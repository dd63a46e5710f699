#pragma once

#include <QString>

#include <string_view>

class QLabel;
class QWidget;

namespace vs::ui {

// The core's words (UTF-8) as Qt text.
inline QString q(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A wrapped plain-text label, with an optional style sheet ("color: #475569").
QLabel *paragraph(const QString &text, QWidget *parent, const char *style = nullptr);

} // namespace vs::ui
