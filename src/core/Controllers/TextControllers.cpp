/*
 * Keeps the text, cursor and selection behind four shared input fields and tells bound views of
 * changes through signals. A setter given the state it already holds returns without a signal, so
 * views that write back what they were just told do not loop.
 */
#include "TextControllers.h"

void TextHolder::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    // The cursor is pulled in before the signal, so a listener never sees it past the end: at 5, a
    // change to a two-letter text leaves it at 2. Only textChanged reports this, not
    // cursorChanged.
    m_cursor = qMin(m_cursor, static_cast<int>(m_text.size()));
    m_selectionStart = -1;
    m_selectionLength = 0;
    emit textChanged(m_text);
}

void TextHolder::setCursorPosition(int position) {
    position = qBound(0, position, static_cast<int>(m_text.size()));
    if (position == m_cursor)
        return;
    m_cursor = position;
    emit cursorChanged();
}

void TextHolder::setSelection(int start, int length) {
    if (start == m_selectionStart && length == m_selectionLength)
        return;
    m_selectionStart = start;
    m_selectionLength = length;
    emit cursorChanged();
}

void TextHolder::clear() {
    // Goes first because setText drops a selection without emitting cursorChanged.
    setSelection(-1, 0);
    setText(QString());
    setCursorPosition(0);
}

namespace {
// The index must be 0 to 3; it is not checked.
TextHolder& holder(int index) {
    // Never destroyed: fields may still be bound while the application tears down.
    static TextHolder* holders[4] = {};
    if (!holders[index])
        holders[index] = new TextHolder;
    return *holders[index];
}
} // namespace

TextHolder& TextControllers::merchantID() {
    return holder(0);
}
TextHolder& TextControllers::merchantKey() {
    return holder(1);
}
TextHolder& TextControllers::contentKey() {
    return holder(2);
}
TextHolder& TextControllers::mobile() {
    return holder(3);
}

void TextControllers::clearAll() {
    merchantID().clear();
    merchantKey().clear();
    contentKey().clear();
    mobile().clear();
}

std::optional<QString> TextControllers::firstEmptyFieldToast() {
    const std::pair<const TextHolder&, QString> checks[] = {
        {merchantID(), QStringLiteral("Enter Merchant ID")},
        {merchantKey(), QStringLiteral("Enter Merchant Key")},
        {contentKey(), QStringLiteral("Enter Content Key")},
        {mobile(), QStringLiteral("Enter Mobile Number")},
    };
    for (const auto& [holder, toast] : checks) {
        if (holder.text().isEmpty())
            return toast;
    }
    return std::nullopt;
}
