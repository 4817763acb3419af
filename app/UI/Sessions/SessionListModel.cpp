/*
 * Serves the History list's rows from a summary cached per session id and read lazily: a row asks
 * the reader only when painted or prefetched, and only if its entry is neither current nor
 * pending. Invalidating a pending entry marks it outdated, so its result is still shown when it
 * arrives but is read again on the next ask. Results land in arrived, which emits dataChanged for
 * the listed row of that session.
 */
#include "UI/Sessions/SessionListModel.h"

#include <QString>
#include <algorithm>
#include <string>
#include <utility>

namespace pylonix::history {

SessionListModel::SessionListModel(SessionReader& reader, QObject* parent)
    : QAbstractListModel(parent), reader_(reader) {}

int SessionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(listed_.size());
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const {
    const auto& s = session(index.row());
    if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return QString::fromStdString(s.title);
    // The painted row in words: its status and figures as drawn.
    if (role == Qt::AccessibleDescriptionRole) {
        // Figures not yet read come back as ellipses.
        const auto figures = rowFigures(s.id);
        return QString::fromStdString(sessionRowStatus(s).text + ", Duration " + figures.duration + ", Battery " +
                                      figures.battery + ", Power " + figures.power);
    }
    return {};
}

void SessionListModel::set(const std::vector<PowerSession>* sessions, std::vector<std::size_t> listed, bool reset) {
    // A reset tells views rows came or went; otherwise only their data is marked changed.
    if (reset) beginResetModel();
    sessions_ = sessions;
    listed_ = std::move(listed);
    if (reset)
        endResetModel();
    else
        allRowsChanged();
}

void SessionListModel::allRowsChanged() {
    if (!listed_.empty()) emit dataChanged(index(0), index(rowCount({}) - 1));
}

void SessionListModel::invalidate(const std::unordered_set<Uuid>& ids) {
    for (const auto& id : ids)
        if (const auto found = summaries_.find(id); found != summaries_.end()) invalidate(found->second);
    allRowsChanged();
}

void SessionListModel::invalidateAll() {
    for (auto& [id, entry] : summaries_) invalidate(entry);
    allRowsChanged();
}

const SessionListModel::RowSummary* SessionListModel::summary(int row) {
    // Cleared here and set by arrived, so figuresUndrawn reports a result no row has asked about
    // since it came.
    figuresUndrawn_ = false;
    const Entry& entry = ask(row);
    return entry.summary ? &*entry.summary : nullptr;
}

void SessionListModel::prefetch(int first, int last) {
    for (int row = std::max(first, 0); row <= last && row < rowCount({}); ++row) ask(row);
}

SessionRowFigures SessionListModel::rowFigures(const Uuid& id) const {
    const auto found = summaries_.find(id);
    if (found == summaries_.end() || !found->second.summary) return {"\u2026", "\u2026", "\u2026"};
    return found->second.summary->figures;
}

SessionListModel::Entry& SessionListModel::ask(int row) {
    const auto& s = session(row);
    auto& entry = summaries_[s.id];
    // Example: a row painted twice before its summary arrives asks the reader once, as pending
    // blocks the second request.
    if (!entry.current && !entry.pending) {
        entry.pending = true;
        reader_.summary(s, [this, id = s.id](PowerSessionSummary summary) { arrived(id, std::move(summary)); });
    }
    return entry;
}

void SessionListModel::invalidate(Entry& entry) {
    entry.current = false;
    // A read already under way started before the change: its result is kept for display but left
    // not current, so the next ask reads again.
    entry.outdated = entry.pending;
}

void SessionListModel::arrived(const Uuid& id, PowerSessionSummary summary) {
    auto& entry = summaries_[id];
    entry.summary = RowSummary{sessionRowFigures(summary), PowerSessionReportBuilder::phaseDigests(summary)};
    entry.current = !entry.outdated;
    entry.pending = entry.outdated = false;
    figuresUndrawn_ = true;
    // The row is found by id in listed_, since the list may have been filtered or reordered while
    // the read was pending; an unlisted session emits nothing.
    for (std::size_t row = 0; row < listed_.size(); ++row)
        if ((*sessions_)[listed_[row]].id == id) emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
}

}  // namespace pylonix::history
