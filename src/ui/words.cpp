/*
 * Builds a word-wrapped label that shows its text literally, not as rich text, and applies a style
 * sheet only when one is given.
 */
#include "ui/words.h"

#include <QLabel>

namespace vs::ui {

QLabel *paragraph(const QString &text, QWidget *parent, const char *style)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (style)
        label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

} // namespace vs::ui
