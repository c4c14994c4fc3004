#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The editable text behind one credential field, with its cursor and selection. Every
// field bound to it shows the same text.
class TextHolder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& text() const { return m_text; }
    int cursorPosition() const { return m_cursor; }
    int selectionStart() const { return m_selectionStart; }
    int selectionLength() const { return m_selectionLength; }

    void setText(const QString& text);
    void setCursorPosition(int position);
    void setSelection(int start, int length);
    // Empty text, no selection.
    void clear();

signals:
    void textChanged(const QString& text);
    void cursorChanged();

private:
    QString m_text;
    int m_cursor = 0;
    int m_selectionStart = -1;
    int m_selectionLength = 0;
};

// The four process-wide holders shared by the login screen and the add-user dialogs.
// Each is made empty on first use and lives until the program ends.
class TextControllers {
public:
    static TextHolder& merchantID();
    static TextHolder& merchantKey();
    static TextHolder& contentKey();
    static TextHolder& mobile();
    static void clearAll();
    // The toast for the first field left empty, in the order the merchant fills them, or
    // nothing when all four hold text. Blanks count as text: nothing is trimmed.
    static std::optional<QString> firstEmptyFieldToast();
};
