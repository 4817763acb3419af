#pragma once
// The dashboard's History tab: the stored sessions with a search and a
// count, one compact row per session, and the selected session's report
// beside the list (below it when narrow). The list is a model/view list:
// rows are drawn only when scrolled into view, and only those rows ask for
// their summaries. Summaries and reports come from a SessionReader, so the
// GUI thread never reads a session's samples.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sessions/Records/PowerSession.h"
#include "UI/Components/DashboardPainted.h"
#include "UI/ViewModels/DashboardTasks.h"
#include "UI/ViewModels/SessionDeleteOutcome.h"
#include "UI/ViewModels/SessionExportOutcome.h"
#include "UI/ViewModels/SessionReader.h"
#include "Utilities/Uuid.h"

class QBoxLayout;
class QLineEdit;
class QListView;
class QPushButton;

namespace pylonix::dashboard {
class EmptyStateView;
}

namespace pylonix::history {

class SessionListModel;
class SessionReportView;
class SessionRowDelegate;

class SessionHistoryView final : public dashboard::SectionBox {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> refresh;  // reloads the dashboard's list, which comes back through setSessions
        // Each calls `done` on the GUI thread when its work is over.
        std::function<void(const PowerSession&, std::function<void(SessionExportOutcome)> done)> exportSession;
        std::function<void(const PowerSession&, std::function<void(SessionDeleteOutcome)> done)> deleteSession;
        std::function<void(const std::optional<Uuid>&)> select;  // writes the dashboard's selection
    };

    // How often the report of a session still recording is read again while
    // the tab is shown, counted from the previous result.
    static constexpr double liveRefreshSeconds = 5;

    SessionHistoryView(std::unique_ptr<SessionReader> reader, std::unique_ptr<dashboard::DelayTimer> timer, Actions actions,
                       QWidget* parent = nullptr);
    ~SessionHistoryView() override;

    // The dashboard's list (newest first) and selection, after each change.
    // Rows of sessions still recording, or whose record changed, are read
    // again; the others keep what they showed.
    void setSessions(std::vector<PowerSession> sessions, const std::optional<Uuid>& selected);
    // This app recorded a sample: rows of sessions still recording are read again.
    void activeSessionsChanged();
    void setUseFahrenheit(bool on);
    // The session another process records, if any, after each change.
    void recordingElsewhere(const std::optional<Uuid>& recording);
    // The tab was shown or hidden.
    void appear();
    void disappear();

    // Whether a title matches the search: the toolkit's case-insensitive
    // containment (accents still count).
    static bool titleContains(std::string_view title, std::string_view search);

    const std::optional<Uuid>& selectedSessionIDForTesting() const { return selected_; }
    QListView* listForTesting() const { return list_; }
    // How many times rows' texts have been laid out: a row drawn again with
    // the same texts at the same width lays out none.
    int rowLayoutsForTesting() const;
    SessionReportView* reportViewForTesting() const { return report_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void searchChanged();
    void select(const std::optional<Uuid>& id);
    void selectDefaultIfNeeded();
    void updateContent();
    void requestReport();
    void reloadAll();
    void arrange();
    const PowerSession* shownSession() const;

    std::unique_ptr<SessionReader> reader_;
    std::unique_ptr<dashboard::DelayTimer> timer_;
    Actions actions_;
    std::vector<PowerSession> sessions_;
    std::vector<std::size_t> listed_;
    std::optional<Uuid> selected_;
    std::string search_;
    bool useFahrenheit_ = false;
    bool appeared_ = false;

    std::optional<Uuid> reportFor_;  // the session whose report is shown or on its way
    unsigned reportGeneration_ = 0;
    bool reportShown_ = false;

    QLineEdit* searchField_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* refresh_ = nullptr;
    dashboard::EmptyStateView* noSessions_ = nullptr;
    QWidget* body_ = nullptr;
    QBoxLayout* arrangement_ = nullptr;
    QListView* list_ = nullptr;
    SessionListModel* model_ = nullptr;
    SessionRowDelegate* delegate_ = nullptr;
    dashboard::EmptyStateView* noSelection_ = nullptr;
    dashboard::EmptyStateView* loading_ = nullptr;
    SessionReportView* report_ = nullptr;
};

}  // namespace pylonix::history
