/*
 * Puts a page's question to the merchant and turns what they did into an answer. askPageDialog()
 * hands the question to a replacement asker if one is set; otherwise it builds a dialog whose
 * fields and buttons depend on the question's kind, blocks until it closes, and reads the widgets.
 * The replacement is the one state kept between calls.
 */
#include "PageDialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Created at its first use, so setting an asker does not depend on the order in which files are
// initialised.
PageDialogAsker& replacement() {
    static PageDialogAsker asker;
    return asker;
}

} // namespace

QString pageDialogTitle(const PageDialogQuestion& question) {
    using Kind = PageDialogQuestion::Kind;
    if (question.kind == Kind::Leave)
        return QStringLiteral("Leave this page? — %1").arg(question.host);
    return QStringLiteral("%1 says").arg(question.host);
}

PageDialogAnswer askPageDialog(QWidget* parent, const PageDialogQuestion& question) {
    if (replacement())
        return replacement()(parent, question);
    using Kind = PageDialogQuestion::Kind;
    QDialog dialog(parent ? parent->window() : nullptr);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowTitle(pageDialogTitle(question));
    dialog.setAccessibleName(dialog.windowTitle());
    auto* layout = new QVBoxLayout(&dialog);

    // Plain text: a page's message never becomes markup or a link of ours.
    auto* message = new QLabel(question.message, &dialog);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    dialog.setAccessibleDescription(question.message);
    layout->addWidget(message);

    QLineEdit* field = nullptr;
    if (question.kind == Kind::Prompt) {
        field = new QLineEdit(question.defaultText, &dialog);
        field->setAccessibleName(QStringLiteral("Answer"));
        message->setBuddy(field);
        layout->addWidget(field);
    }
    QCheckBox* stop = nullptr;
    if (question.offerToStop) {
        stop = new QCheckBox(QStringLiteral("Don't let this page create more dialogs"), &dialog);
        layout->addWidget(stop);
    }

    auto* buttons = new QDialogButtonBox(&dialog);
    // Stay is the default button, so a stray Enter keeps the merchant on the page.
    if (question.kind == Kind::Leave) {
        buttons->addButton(QStringLiteral("Leave"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral("Stay"), QDialogButtonBox::RejectRole)->setDefault(true);
    } else {
        buttons->addButton(QDialogButtonBox::Ok)->setDefault(true);
        // An alert has nothing to decline, so it gets OK alone; dismissing it with Escape still
        // gives accepted = false.
        if (question.kind != Kind::Alert)
            buttons->addButton(QDialogButtonBox::Cancel);
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    PageDialogAnswer answer;
    answer.accepted = dialog.exec() == QDialog::Accepted;
    // Read even when the prompt was cancelled: callers must check accepted before using the text.
    if (field)
        answer.text = field->text();
    answer.stopDialogs = stop && stop->isChecked();
    return answer;
}

// Passing the returned asker back in restores the earlier state, an empty one included.
PageDialogAsker setPageDialogAsker(PageDialogAsker asker) {
    return std::exchange(replacement(), std::move(asker));
}
