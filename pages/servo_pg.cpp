/*
 * Runs a page of servo settings on top of the table shared with the adapter session. Edits,
 * sliders and buttons change that table; the fail-safe, direction, dead band and resolution
 * buttons also submit a job for the servo at once, while edits and sliders submit nothing
 * themselves. ShowControls goes the other way, from table to controls, and a text it sets runs the
 * same handler as typing, so showing can also store. The three radio indices are shared state:
 * DoDataExchange(true) overwrites them together and DoDataExchange(false) shows them together, so
 * the order of calls matters.
 */
#include "pages/servo_pg.h"

#include <QButtonGroup>
#include <QFile>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QValidator>

#include "ops/immediate_writes.h"
#include "ops/set_groups.h"
#include "ops/settings_transfer.h"
#include "table/parameter_file.h"
#include "table/show_table.h"
#include "ui/captions.h"
#include "ui/dialog_units.h"
#include "ui/file_dialogs.h"
#include "ui/message.h"
#include "ui/resources.h"
#include "ui_servo_pg.h"

namespace quandor {

namespace {

// Counts characters, not magnitude: 999 can be typed into an edit, and whether it is in range is
// decided later by ReadLimitedEdit.
constexpr int kTypingLimit = 3;

// What the user may type into a numeric edit: three characters, digits only
// where the edit takes digits only. A validator, unlike a maximum length,
// leaves text set by the program alone, so a value read from the servo that
// is too long for typing still reaches the range check whole.
class TypingLimit : public QValidator {
public:
    TypingLimit(bool digitsOnly, QObject* parent) : QValidator(parent), digitsOnly_(digitsOnly) {}
    // Returns Invalid, never Intermediate, so the edit refuses the keystroke outright: "1234"
    // fails on length and "12a" fails where only digits are taken. Empty text is Acceptable, so
    // the user can clear an edit before typing a new number.
    State validate(QString& text, int&) const override {
        if (text.size() > kTypingLimit) return Invalid;
        if (digitsOnly_)
            for (const QChar c : text)
                if (!c.isDigit()) return Invalid;
        return Acceptable;
    }

private:
    bool digitsOnly_;
};

// Selects the button at index, or none for an index outside the group.
void SelectIndex(QButtonGroup* group, const QList<QAbstractButton*>& buttons, int index) {
    if (index >= 0 && index < buttons.size()) {
        buttons[index]->setChecked(true);
        return;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while the buttons are cleared. It must be restored, or the user could afterwards check
    // several at once.
    group->setExclusive(false);
    for (QAbstractButton* b : buttons) b->setChecked(false);
    group->setExclusive(true);
}

// The position in the list is the index, so the list must have the same order as the one given to
// SelectIndex. With nothing checked the result is -1, which SelectIndex turns back into an empty
// selection.
int SelectedIndex(const QList<QAbstractButton*>& buttons) {
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked()) return i;
    return -1;
}

}  // namespace

// The widgets exist only after setupUi, so it comes before anything that touches ui_. Signals are
// connected last, so the initial setup cannot run a handler that writes to the table.
ServoPG::ServoPG(ui::AdapterSession& session)
    : table_(session.Table()), session_(&session), ui_(std::make_unique<Ui::ServoPG>()) {
    ui_->setupUi(this);
    ui::NameStateButtons(this);
    setFont(ui::DialogFont());
    ui::ApplyDialogUnits(this);
    PlacePagePicture(ui_->picture);
    InitControls();
    ConnectControls();
}

// Defined here because the header only forward-declares Ui::ServoPG, and the unique_ptr needs the
// complete type to delete it.
ServoPG::~ServoPG() = default;

void ServoPG::Create(QWidget* parent) {
    hide();
    // A page is a plain child of the tab strip, not a window of its own.
    if (parent) setParent(parent, Qt::Widget);
}

void ServoPG::InitControls() {
    // The indices still hold -1 at this point, so the three radio groups start with nothing
    // selected.
    DoDataExchange(false);
    // A starting range only; ShowSliders replaces it with the range for the table's firmware
    // version.
    for (QSlider* s : {ui_->sliderTorque, ui_->sliderMaxA, ui_->sliderMinA, ui_->sliderFs})
        s->setRange(0, 1023);
    // One validator serves these seven edits. A line edit does not own its validator, so the page
    // is made the parent and deletes it.
    auto* digits = new TypingLimit(true, this);
    for (QLineEdit* e : {ui_->editPunch, ui_->editP, ui_->editAccD, ui_->editDccI, ui_->editId,
                         ui_->editOverload, ui_->editReload})
        e->setValidator(digits);
    // RA takes any character from the keyboard; its handler reads the
    // leading number.
    ui_->editRa->setValidator(new TypingLimit(false, this));

    // Words are matched to buttons by position, so the button order here must agree with the word
    // lists and with the lists in DoDataExchange. Each word list needs at least as many entries as
    // there are buttons.
    const std::pair<QList<QAbstractButton*>, std::span<const char* const>> captions[] = {
        {{ui_->radioHigh, ui_->radioMiddle, ui_->radioLow}, ResolutionWords()},
        {{ui_->radioServo, ui_->radioRobot, ui_->radioCycler, ui_->radioCyclep}, ModeWords()},
    };
    for (const auto& [buttons, words] : captions)
        for (qsizetype i = 0; i < buttons.size(); ++i)
            buttons[i]->setText(QString::fromLatin1(words[static_cast<std::size_t>(i)]));

    // The operating mode is shown and sent back by WRITE; the user cannot
    // change it.
    for (QAbstractButton* b : ui_->groupMode->buttons()) b->setEnabled(false);
    ui_->buttonCycleSet->setEnabled(false);

    ui_->editLog->setUndoRedoEnabled(false);
    ClearLog();
    // Written without AppendLog, which would put a line break in front and leave the first line
    // blank.
    ui_->editLog->insertPlainText(QStringLiteral("Instructions:"));
}

void ServoPG::ConnectControls() {
    // Each address listed needs a range from EditRange, because the result is dereferenced when
    // the connection is made. The handler keeps its own copy of that range.
    const std::pair<QLineEdit*, std::uint8_t> edits[] = {
        {ui_->editPunch, reg::Punch},
        {ui_->editP, reg::PGainA},
        {ui_->editAccD, reg::AccOrD},
        {ui_->editDccI, reg::DccOrI},
        {ui_->editRa, reg::Ra},
        {ui_->editOverload, reg::OverloadTime},
        {ui_->editReload, reg::ReloadTime},
    };
    // Every change of an edit's text, from the user or from ShowNumber, goes
    // through the range check, so what the edit shows is what the table holds.
    for (const auto& [edit, address] : edits)
        connect(edit, &QLineEdit::textChanged, this,
                [this, edit = edit, address = address, range = *EditRange(address)] {
                    OnEditChanged(edit, address, range);
                });

    const std::pair<QSlider*, std::uint8_t> sliders[] = {
        {ui_->sliderTorque, reg::Torque},    {ui_->sliderFs, reg::FailSafeAngle},
        {ui_->sliderCenP, reg::CenterPulse}, {ui_->sliderMaxP, reg::MaxPulse},
        {ui_->sliderMinP, reg::MinPulse},    {ui_->sliderMinA, reg::MinAngle},
        {ui_->sliderMaxA, reg::MaxAngle},
    };
    // The user's actions only: a new range or value set by the page itself
    // must not store into the table before the table is shown.
    for (const auto& [slider, address] : sliders)
        connect(slider, &QSlider::actionTriggered, this,
                [this, slider = slider, address = address] { OnSlider(slider, address); });

    connect(ui_->buttonRead, &QPushButton::clicked, this, &ServoPG::OnRead);
    connect(ui_->buttonWrite, &QPushButton::clicked, this, &ServoPG::OnWrite);
    connect(ui_->buttonFailSafe, &QPushButton::clicked, this, &ServoPG::OnFailSafe);
    connect(ui_->buttonDirection, &QPushButton::clicked, this, &ServoPG::OnDirection);
    // Connected to clicked, which setChecked does not emit. SelectIndex can therefore show a value
    // from the table without sending it back to the servo.
    for (QAbstractButton* b : ui_->groupDeadBandButtons->buttons())
        connect(b, &QAbstractButton::clicked, this, &ServoPG::OnDeadBand);
    for (QAbstractButton* b : ui_->groupResolutionButtons->buttons())
        connect(b, &QAbstractButton::clicked, this, &ServoPG::OnResolution);
    // Dead band and resolution are sent on the click itself, whereas these buttons each send a
    // whole group of fields already held in the table.
    const std::pair<QPushButton*, SetGroup> sets[] = {
        {ui_->buttonPowerSet, SetGroup::Power},
        {ui_->buttonEpaSet, SetGroup::Epa},
        {ui_->buttonGainsSet, SetGroup::Gains},
        {ui_->buttonOverloadSet, SetGroup::Overload},
    };
    for (const auto& [button, group] : sets)
        connect(button, &QPushButton::clicked, this,
                [this, group = group] { OnSet(static_cast<int>(group)); });
    connect(ui_->buttonSave, &QPushButton::clicked, this, &ServoPG::OnSave);
    connect(ui_->buttonOpen, &QPushButton::clicked, this, &ServoPG::OnOpen);
    connect(ui_->buttonReset, &QPushButton::clicked, this, &ServoPG::OnReset);
}

void ServoPG::DoDataExchange(bool save) {
    const QList<QAbstractButton*> deadBand = {ui_->radioDeadBand1, ui_->radioDeadBand2,
                                              ui_->radioDeadBand3, ui_->radioDeadBand4,
                                              ui_->radioDeadBand5};
    const QList<QAbstractButton*> resolution = {ui_->radioHigh, ui_->radioMiddle, ui_->radioLow};
    const QList<QAbstractButton*> mode = {ui_->radioServo, ui_->radioRobot, ui_->radioCycler,
                                          ui_->radioCyclep};
    // Saving replaces the three indices together. An index set in code but not yet shown is lost
    // here, so callers set theirs after any save and then call with false.
    if (save) {
        deadBandIndex_ = SelectedIndex(deadBand);
        resolutionIndex_ = SelectedIndex(resolution);
        modeIndex_ = SelectedIndex(mode);
        return;
    }
    // Shows the three groups together, so a caller that changed one index also redraws the other
    // two from whatever their members hold.
    SelectIndex(ui_->groupDeadBandButtons, deadBand, deadBandIndex_);
    SelectIndex(ui_->groupResolutionButtons, resolution, resolutionIndex_);
    SelectIndex(ui_->groupMode, mode, modeIndex_);
}

void ServoPG::ClearLog() {
    ui_->editLog->clear();
}

void ServoPG::AppendLog(const QString& text) {
    QPlainTextEdit* log = ui_->editLog;
    // textCursor returns a copy. Moving it to the end makes the entry land last wherever the user
    // clicked, and setTextCursor below is needed for the view to follow.
    QTextCursor caret = log->textCursor();
    caret.movePosition(QTextCursor::End);
    QString entry = text;
    entry.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    caret.insertText(QLatin1Char('\n') + entry);
    log->setTextCursor(caret);
    log->ensureCursorVisible();
}

QString ServoPG::LogText() const {
    return ui_->editLog->toPlainText();
}

void ServoPG::Log(const LogEntries& entries) {
    for (const std::string& e : entries) AppendLog(QString::fromStdString(e));
}

void ServoPG::ShowNumber(int value, QLineEdit* edit) {
    // The value is shown as signed 16-bit, so 65535 appears as -1. If the text differs from the
    // present one, textChanged fires and OnEditChanged checks and stores the number before this
    // call returns.
    edit->setText(QString::number(static_cast<std::int16_t>(value)));
    edit->end(false);
}

// Parses the text, holds it to the range, logs what the hold reports and rewrites the edit only if
// the number changed. Text such as "12x" in the RA edit can therefore stay as typed while 12 is
// stored.
int ServoPG::ReadLimitedEdit(QLineEdit* edit, Range range) {
    LogEntries log;
    const int raw = ParseLeadingInt(edit->text().toStdString());
    const int v = HoldToEditRange(raw, range, log);
    Log(log);
    // The rewrite re-enters OnEditChanged through textChanged. If 300 is held to 255, the inner
    // call reads 255, finds nothing to change and stores it; the outer call then stores 255 again.
    // The recursion ends because a held value is already in range.
    if (v != raw) ShowNumber(v, edit);
    return v;
}

void ServoPG::OnEditChanged(QLineEdit* edit, std::uint8_t address, Range range) {
    StoreEdit(*table_, address, ReadLimitedEdit(edit, range));
}

void ServoPG::OnSlider(QSlider* slider, std::uint8_t address) {
    DoDataExchange(true);
    // actionTriggered arrives before the slider takes over its new value: sliderPosition is where
    // the user moved it, value() is still the old one.
    ApplySlider(*table_, address, slider->sliderPosition());
    // The sliders are redrawn from the table, so the thumb ends at what was stored, not at what
    // was asked for. Their setValue does not emit actionTriggered, so this does not loop.
    ShowSliders();
}

void ServoPG::ShowSliders() {
    const ServoTable& t = *table_;
    // Under the relative scheme the minus sign exists only in the label format: a stored 500 reads
    // "MinP:-500", while table and slider keep the positive 500.
    const bool relative = PulseSchemeFor(t[reg::FirmwareVersion]) == PulseScheme::Relative;
    const struct {
        QLabel* label;
        QSlider* slider;
        std::uint8_t address;
        const char* format;
    } rows[] = {
        {ui_->labelTorque, ui_->sliderTorque, reg::Torque, "Torque:%d"},
        {ui_->labelMinP, ui_->sliderMinP, reg::MinPulse, relative ? "MinP:-%d" : "MinP:%d"},
        {ui_->labelMaxP, ui_->sliderMaxP, reg::MaxPulse, "MaxP:%d"},
        {ui_->labelCenP, ui_->sliderCenP, reg::CenterPulse, "CENP:%d"},
        {ui_->labelMinA, ui_->sliderMinA, reg::MinAngle, "MinA:%d"},
        {ui_->labelMaxA, ui_->sliderMaxA, reg::MaxAngle, "MaxA:%d"},
        {ui_->labelFs, ui_->sliderFs, reg::FailSafeAngle, "FS:%d"},
    };
    for (const auto& r : rows) {
        const Range range = *SliderRange(r.address, t[reg::FirmwareVersion]);
        // The range must be set before the value, because setValue clamps to the current range. A
        // table value outside it leaves the thumb at the limit while the label still shows the
        // real number.
        r.slider->setRange(range.min, range.max);
        r.label->setText(QString::asprintf(r.format, t.Get16(r.address)));
        r.slider->setValue(t.Get16(r.address));
    }
}

void ServoPG::ShowEndPoints() {
    // Overwrites the three radio indices with what is selected on screen, so a caller must not set
    // an index before this call and expect it to survive.
    DoDataExchange(true);
    NormaliseEndPoints(*table_);
    ShowSliders();
}

void ServoPG::ApplyFailSafe(int value) {
    (*table_)[reg::FailSafe] = static_cast<std::uint8_t>(value);
    // The caption doubles as the button's state: OnFailSafe reads it back to find the next mode,
    // so it has to be updated together with the table.
    ui::SetCaption(ui_->buttonFailSafe, FailSafeCaption((*table_)[reg::FailSafe]));
}

void ServoPG::ApplyDirection(int value) {
    (*table_)[reg::Direction] = static_cast<std::uint8_t>(value);
    ui::SetCaption(ui_->buttonDirection, DirectionCaption((*table_)[reg::Direction]));
}

void ServoPG::ApplyResolution(int value) {
    (*table_)[reg::Resolution] = static_cast<std::uint8_t>(value);
    // The index is derived from the byte just stored, so the selected button reflects the table
    // and not the argument before narrowing.
    resolutionIndex_ = ResolutionIndex((*table_)[reg::Resolution]);
    DoDataExchange(false);
}

void ServoPG::ApplyDeadBand(int index) {
    // The qualifier is required: inside the class, the plain name finds this member, which takes
    // one argument and hides the core's function.
    quandor::ApplyDeadBand(*table_, index);
    deadBandIndex_ = index;
    DoDataExchange(false);
}

void ServoPG::ShowTable() {
    // The entries are held back until the controls are filled, so they appear after those that the
    // edits' range checks log during ShowControls.
    const LogEntries log = NormaliseForShow(*table_);
    ShowControls();
    Log(log);
}

// Fills the controls from the table and sends nothing. Because t refers to the live table, later
// lines see what earlier steps stored, such as a held edit or normalised end points.
void ServoPG::ShowControls() {
    const ServoTable& t = *table_;
    ApplyFailSafe(t[reg::FailSafe]);
    ApplyDirection(t[reg::Direction]);
    ShowNumber(t.Get16(reg::Punch), ui_->editPunch);
    ShowEndPoints();
    // Must come after ShowEndPoints, which reloads modeIndex_ from the radio buttons. The new mode
    // appears on screen through the DoDataExchange(false) inside ApplyResolution.
    modeIndex_ = ModeIndex(t);
    ApplyResolution(t[reg::Resolution]);
    ApplyDeadBand(DeadBandIndex(t));
    ShowNumber(t[reg::AccOrD], ui_->editAccD);
    ShowNumber(t[reg::PGainA], ui_->editP);
    ShowNumber(t[reg::OverloadTime], ui_->editOverload);
    ShowNumber(t[reg::ReloadTime], ui_->editReload);

    const bool di = GainLabellingFor(t[reg::FirmwareVersion]) == GainLabelling::DI;
    ui_->labelAccD->setText(di ? QStringLiteral("D") : QStringLiteral("ACC"));
    ui_->labelDccI->setText(di ? QStringLiteral("I") : QStringLiteral("DCC"));
    // The edits are named after their labels, which follow the firmware.
    ui_->editAccD->setAccessibleName(QStringLiteral("Gain ") + ui_->labelAccD->text());
    ui_->editDccI->setAccessibleName(QStringLiteral("Gain ") + ui_->labelDccI->text());
    if (!di) {
        ShowNumber(t[reg::DccOrI], ui_->editDccI);
        ShowNumber(t[reg::Ra], ui_->editRa);
    }
    ui_->editDccI->setEnabled(!di);
    ui_->editRa->setEnabled(!di);
    ui_->editId->setEnabled(false);
    ui_->buttonIdSet->setEnabled(false);
}

// The operation runs later on the worker, so callers capture their values by copy and must not
// touch widgets or page members inside it. When it finishes, the page logs the result but does not
// redraw its controls.
void ServoPG::Exchange(std::function<OpResult(CServoUsb&, ServoTable&)> op) {
    (void)session_->Submit(ui::MakeJob<OpResult>(
        {.onTable = true,
         .work = [op = std::move(op)](CServoUsb& link, ServoTable& table,
                                      std::stop_token) { return op(link, table); },
         .shown = [this](const OpResult& r) { Log(r.log); }}));
}

void ServoPG::OnRead() {
    (void)session_->Submit(ui::MakeJob<ReadSettingsResult>(
        {.onTable = true,
         .work = [](CServoUsb& link, ServoTable& table,
                    std::stop_token) { return ReadSettings(link, table); },
         .shown =
             [this](const ReadSettingsResult& r) {
                 // A failed read leaves the controls as they were, and its log is still shown.
                 // After a good read, entries from edits that had to be held to their range come
                 // before the read's own.
                 if (r.status.Ok()) ShowControls();
                 Log(r.log);
             }}));
}

void ServoPG::OnWrite() {
    // The mode is taken from the buttons at the click and travels with the job, as no handler here
    // stores it in the table. With no mode selected, -1 is passed on.
    DoDataExchange(true);
    Exchange([mode = modeIndex_](CServoUsb& link, ServoTable& table) {
        return WriteSettings(link, table, mode);
    });
}

void ServoPG::OnFailSafe() {
    // The caption holds the mode; one that is none of the words counts as
    // HOLD, which moves on to OFF.
    const int shown =
        WordIndex(ui::PlainCaption(ui_->buttonFailSafe->text()).toStdString(), FailSafeWords());
    const std::uint8_t next = NextFailSafe(static_cast<std::uint8_t>(shown < 0 ? 2 : shown));
    // The button and table move on before the exchange has run. A failed write does not turn the
    // caption back; its result only reaches the log.
    ApplyFailSafe(next);
    Exchange(
        [next](CServoUsb& link, ServoTable& table) { return WriteFailSafe(link, table, next); });
}

void ServoPG::OnDirection() {
    // Word 1 toggles to 0 and anything else goes to 1, including an unrecognised caption, for
    // which WordIndex gives -1.
    const bool cw = WordIndex(ui::PlainCaption(ui_->buttonDirection->text()).toStdString(),
                              DirectionWords()) == 1;
    const int next = cw ? 0 : 1;
    ApplyDirection(next);
    Exchange([next](CServoUsb& link, ServoTable& table) {
        return WriteDirection(link, table, static_cast<std::uint8_t>(next));
    });
}

void ServoPG::OnDeadBand() {
    DoDataExchange(true);
    // Stores the choice in the table before the job is submitted. The job gets the index by value,
    // so a later click cannot change what this one sends.
    ApplyDeadBand(deadBandIndex_);
    Exchange([index = deadBandIndex_](CServoUsb& link, ServoTable& table) {
        return WriteDeadBand(link, table, index);
    });
}

void ServoPG::OnResolution() {
    DoDataExchange(true);
    // The button index and the register value are different numbers: the index is converted for
    // the table, and ApplyResolution converts it back for display. The job below is given the
    // index.
    ApplyResolution(ResolutionForIndex(resolutionIndex_));
    Exchange([index = resolutionIndex_](CServoUsb& link, ServoTable& table) {
        return WriteResolution(link, table, index);
    });
}

// Nothing is gathered from the controls first, because edits and sliders store into the table on
// every change.
void ServoPG::OnSet(int group) {
    Exchange([group](CServoUsb& link, ServoTable& table) {
        return SendGroup(link, table, static_cast<SetGroup>(group));
    });
}

namespace {
std::filesystem::path ToPath(const QString& path) {
#ifdef _WIN32
    // Goes through wide characters, so file names outside the system's narrow code page survive.
    return std::filesystem::path(path.toStdWString());
#else
    // Uses Qt's own encoding for file names, so the bytes match what QFile would open.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Shared by saving and opening, so a file saved with the default suffix also passes the filter
// when opening.
ui::FileDialogRequest ParameterFileDialog(ui::FileDialogKind kind, QWidget* owner) {
    ui::FileDialogRequest request;
    request.kind = kind;
    request.owner = owner;
    request.defaultSuffix = QStringLiteral("dat");
    request.filter = QStringLiteral("Servo Files (*.dat)");
    return request;
}
}  // namespace

void ServoPG::OnSave() {
    const QString path = ui::AskFileName(ParameterFileDialog(ui::FileDialogKind::Save, this));
    if (path.isEmpty()) return;
    // Writes what the table holds now, including changes not yet sent to the servo. An empty path
    // above means the dialog was cancelled.
    const FileResult r = SaveParameterFile(ToPath(path), *table_);
    if (!r.Ok()) ui::ShowMessage(this, QString::fromStdString(r.message));
}

void ServoPG::OnOpen() {
    const QString path = ui::AskFileName(ParameterFileDialog(ui::FileDialogKind::Open, this));
    if (path.isEmpty()) return;
    const FileResult r = OpenParameterFile(ToPath(path), *table_);
    if (!r.Ok()) {
        ui::ShowMessage(this, QString::fromStdString(r.message));
        return;
    }
    // Reached only after a good load. The values go into the controls and the table, but no job is
    // submitted, so the servo is unchanged until the user sends them.
    ShowControls();
    Log(r.log);
}

void ServoPG::OnReset() {
    // Resets the table only and submits nothing to the servo. As in ShowTable, the log is held
    // until the controls are redrawn.
    const LogEntries log = ResetSettings(*table_);
    ShowControls();
    Log(log);
}

}  // namespace quandor
