#pragma once
// The History tab's list of sessions as a Qt list model, with the figures
// read so far; drawn by SessionRowDelegate.
#include <QAbstractListModel>
#include <QVariant>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Records/PowerSession.h"
#include "UI/ViewModels/SessionHistoryModel.h"
#include "UI/ViewModels/SessionReader.h"
#include "Utilities/Uuid.h"

namespace pylonix::history {

// The listed sessions and the summaries read so far. A row asks for its
// summary the first time it is drawn, and again once its session changed;
// until it arrives the row shows its previous figures, or placeholders.
class SessionListModel final : public QAbstractListModel {
public:
    SessionListModel(SessionReader& reader, QObject* parent);

    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void set(const std::vector<PowerSession>* sessions, std::vector<std::size_t> listed, bool reset);
    const PowerSession& session(int row) const { return (*sessions_)[listed_[static_cast<std::size_t>(row)]]; }
    void setSelected(const std::optional<Uuid>& id) { selected_ = id; }
    bool isSelected(int row) const { return selected_ == session(row).id; }

    // Marks the summaries of these sessions stale: each is read again when
    // its row is next drawn. One under way when its session changed is read
    // again once it is back.
    void invalidate(const std::unordered_set<Uuid>& ids);
    void invalidateAll();

    // What a row draws of its session's summary: kept instead of the summary,
    // so that scrolling through ten thousand sessions keeps little of each.
    struct RowSummary {
        SessionRowFigures figures;
        std::vector<PowerSessionPhaseDigest> phases;
    };

    // The summary read so far, asking for a fresh one when it is missing or
    // stale. Asked by the row as it is drawn.
    const RowSummary* summary(int row);
    // Asks for the summaries of rows about to be drawn, as drawing them would.
    void prefetch(int first, int last);

    // Figures not read yet show an ellipsis rather than "--", which would
    // claim the figure is absent.
    SessionRowFigures rowFigures(const Uuid& id) const;

    // Whether figures have come since the rows were last drawn.
    bool figuresUndrawn() const { return figuresUndrawn_; }

private:
    struct Entry {
        std::optional<RowSummary> summary;
        bool current = false;   // read since its session last changed
        bool pending = false;   // a read is under way
        bool outdated = false;  // its session changed while that read was under way
    };

    Entry& ask(int row);
    static void invalidate(Entry& entry);
    void arrived(const Uuid& id, PowerSessionSummary summary);
    void allRowsChanged();

    SessionReader& reader_;
    const std::vector<PowerSession>* sessions_ = nullptr;
    std::vector<std::size_t> listed_;
    std::optional<Uuid> selected_;
    std::unordered_map<Uuid, Entry> summaries_;
    bool figuresUndrawn_ = false;
};

}  // namespace pylonix::history
