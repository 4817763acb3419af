/*
 * Asks for a save location for a session export through a modal save dialog over the active
 * window, starting in the home folder. Cancelling or choosing nothing gives nullopt. Otherwise the
 * first selected file, with .jsonl added when no suffix was typed, is turned into a path in the
 * local file-name encoding.
 */
#include "UI/DashboardServices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>

namespace pylonix::dashboard {

std::optional<std::filesystem::path> chooseExportFileInDialog(const std::string& proposedName) {
    QFileDialog dialog(QApplication::activeWindow(), "Export Session");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter("JSON Lines (*.jsonl)");
    dialog.setDefaultSuffix("jsonl");
    dialog.setDirectory(QDir::home());
    dialog.selectFile(QString::fromStdString(proposedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(QFile::encodeName(dialog.selectedFiles().first()).toStdString());
}

}  // namespace pylonix::dashboard
