#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QWidget;

// The dialogs a page raises with alert(), confirm(), prompt() and "leave this page?", shown
// by the app rather than the engine, whose own are titled with the page's whole address
// (and so with a link code). Ours name the site's host alone, are modal to the page's window
// and read well to a screen reader.
struct PageDialogQuestion {
    enum class Kind { Alert, Confirm, Prompt, Leave };
    Kind kind = Kind::Alert;
    // The host (and port) of the frame that asks.
    QString host;
    QString message;
    // A prompt's proposed answer.
    QString defaultText;
    // The page has raised several in a row: the dialog offers to stop its dialogs.
    bool offerToStop = false;
};

struct PageDialogAnswer {
    // OK, or Leave for "leave this page?".
    bool accepted = false;
    // A prompt's answer.
    QString text;
    // "Don't let this page create more dialogs" was ticked.
    bool stopDialogs = false;
};

// The dialog's window title for a question.
QString pageDialogTitle(const PageDialogQuestion& question);

// Shows the question over parent's window and waits for the merchant's answer.
PageDialogAnswer askPageDialog(QWidget* parent, const PageDialogQuestion& question);

using PageDialogAsker = std::function<PageDialogAnswer(QWidget* parent, const PageDialogQuestion& question)>;
// Replaces the dialog (tests answer it); an empty asker brings ours back. Returns the one replaced.
PageDialogAsker setPageDialogAsker(PageDialogAsker asker);

// How many dialogs a page may raise in a row before the next offers to stop them, and what
// "in a row" means.
struct PageDialogPace {
    static constexpr int dialogsBeforeOffer = 2;
    static constexpr std::chrono::seconds span{10};
};
