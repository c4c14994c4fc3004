#include "SaveLocation.h"

#include <QFileDialog>

namespace {

SaveLocationAsker& replacement() {
    static SaveLocationAsker asker;
    return asker;
}

} // namespace

QString askSaveLocation(QWidget* parent, const SaveQuestion& question) {
    if (replacement())
        return replacement()(parent, question);
    return QFileDialog::getSaveFileName(parent, question.title, question.suggestedPath, question.filter);
}

SaveLocationAsker setSaveLocationAsker(SaveLocationAsker asker) {
    return std::exchange(replacement(), std::move(asker));
}
