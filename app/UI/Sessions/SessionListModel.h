#pragma once
// The History tab's list of sessions as a Qt list model, with the figures
// read so far; drawn by SessionRowDelegate.
#include <QAbstractListModel>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstddef>
#include <string>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Records/PowerSession.h"
#include "UI/Components/DateTexts.h"
#include "UI/ViewModels/PhaseStripModel.h"
#include "UI/ViewModels/SessionHistoryModel.h"
#include "UI/ViewModels/SessionReader.h"
#include "Utilities/Uuid.h"

namespace pylonix::history {

// The listed sessions and the summaries read so far. A row asks for its
// summary the first time it is drawn, and again once its session changed;
// until it arrives the row shows its previous figures, or placeholders.
class SessionListModel final : public QAbstractListModel {
public:
    SessionListModel(SessionReader& reader, QObject* parent) : QAbstractListModel(parent), reader_(reader) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(listed_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const auto& s = session(index.row());
        if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return QString::fromStdString(s.title);
        // The painted row in words: its status and figures as drawn.
        if (role == Qt::AccessibleDescriptionRole) {
            const auto figures = rowFigures(s.id);
            return QString::fromStdString(sessionRowStatus(s).text + ", Duration " + figures.duration +
                                          ", Battery " + figures.battery + ", Power " + figures.power);
        }
        return {};
    }

    void set(const std::vector<PowerSession>* sessions, std::vector<std::size_t> listed, bool reset) {
        if (reset) beginResetModel();
        sessions_ = sessions;
        listed_ = std::move(listed);
        if (reset) {
            endResetModel();
        } else if (!listed_.empty()) {
            emit dataChanged(index(0), index(rowCount({}) - 1));
        }
    }
    const PowerSession& session(int row) const { return (*sessions_)[listed_[static_cast<std::size_t>(row)]]; }
    void setSelected(const std::optional<Uuid>& id) { selected_ = id; }
    bool isSelected(int row) const { return selected_ == session(row).id; }

    // Marks the summaries of these sessions stale: each is read again when
    // its row is next drawn. One under way when its session changed is read
    // again once it is back.
    void invalidate(const std::unordered_set<Uuid>& ids) {
        for (const auto& id : ids)
            if (const auto found = summaries_.find(id); found != summaries_.end()) invalidate(found->second);
        if (!listed_.empty()) emit dataChanged(index(0), index(rowCount({}) - 1));
    }
    void invalidateAll() {
        for (auto& [id, entry] : summaries_) invalidate(entry);
        if (!listed_.empty()) emit dataChanged(index(0), index(rowCount({}) - 1));
    }

    // What a row draws of its session's summary: kept instead of the summary,
    // so that scrolling through ten thousand sessions keeps little of each.
    struct RowSummary {
        SessionRowFigures figures;
        std::vector<PowerSessionPhaseDigest> phases;
    };

    // The summary read so far, asking for a fresh one when it is missing or
    // stale. Asked by the row as it is drawn.
    const RowSummary* summary(int row) {
        figuresUndrawn_ = false;
        const Entry& entry = ask(row);
        return entry.summary ? &*entry.summary : nullptr;
    }
    // Asks for the summaries of rows about to be drawn, as drawing them would.
    void prefetch(int first, int last) {
        for (int row = std::max(first, 0); row <= last && row < rowCount({}); ++row) ask(row);
    }

    // Figures not read yet show an ellipsis rather than "--", which would
    // claim the figure is absent.
    SessionRowFigures rowFigures(const Uuid& id) const {
        const auto found = summaries_.find(id);
        if (found == summaries_.end() || !found->second.summary) return {"\u2026", "\u2026", "\u2026"};
        return found->second.summary->figures;
    }

    // Whether figures have come since the rows were last drawn.
    bool figuresUndrawn() const { return figuresUndrawn_; }

private:
    struct Entry {
        std::optional<RowSummary> summary;
        bool current = false;   // read since its session last changed
        bool pending = false;   // a read is under way
        bool outdated = false;  // its session changed while that read was under way
    };

    Entry& ask(int row) {
        const auto& s = session(row);
        auto& entry = summaries_[s.id];
        if (!entry.current && !entry.pending) {
            entry.pending = true;
            reader_.summary(s, [this, id = s.id](PowerSessionSummary summary) { arrived(id, std::move(summary)); });
        }
        return entry;
    }

    static void invalidate(Entry& entry) {
        entry.current = false;
        entry.outdated = entry.pending;
    }

    void arrived(const Uuid& id, PowerSessionSummary summary) {
        auto& entry = summaries_[id];
        entry.summary = RowSummary{sessionRowFigures(summary), PowerSessionReportBuilder::phaseDigests(summary)};
        entry.current = !entry.outdated;
        entry.pending = entry.outdated = false;
        figuresUndrawn_ = true;
        for (std::size_t row = 0; row < listed_.size(); ++row)
            if ((*sessions_)[listed_[row]].id == id) emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
    }

    SessionReader& reader_;
    const std::vector<PowerSession>* sessions_ = nullptr;
    std::vector<std::size_t> listed_;
    std::optional<Uuid> selected_;
    std::unordered_map<Uuid, Entry> summaries_;
    bool figuresUndrawn_ = false;
};

}  // namespace pylonix::history
