#include "ui/help/About.h"

#include "ui/base/Constants.h"
#include "ui/base/DesignScale.h"
#include "ui/base/Pictures.h"
#include "ui_About.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace quavine {

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::TAboutForm>())
{
    m_ui->setupUi(this);
    const double scale = DesignScale(font());
    ScaleDesign(*this, scale);
    setFixedSize(Scaled(281, scale), Scaled(166, scale));

    // The box sees every key before the control with the focus.
    installEventFilter(this);
    m_ui->OkBtn->installEventFilter(this);

    connect(m_ui->OkBtn, &QPushButton::clicked, this, &QDialog::accept);

    FormCreate();
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate()
{
    const int side = m_ui->Icon->height();
    m_ui->Icon->setPixmap(ProgramIcon().pixmap(QSize(side, side), devicePixelRatioF()));
    m_ui->Title->setText(LoadStr(TProgramText::STitle));
}

bool TAboutForm::FormKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape)
        return false;
    done(QDialog::Accepted);
    return true;
}

bool TAboutForm::IsPlainAccessKey(const QKeyEvent& event) const
{
    // No control of the box takes typed text, so the button's access key works without Alt as
    // well as with it; Shift only changes the letter's case.
    const Qt::KeyboardModifiers others =
        event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::AltModifier);
    const QKeySequence mnemonic = QKeySequence::mnemonic(m_ui->OkBtn->text());
    return others == Qt::NoModifier && !mnemonic.isEmpty() && mnemonic[0].key() == event.key();
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        // Once the box is closed the key goes no further: Escape would otherwise reach the
        // dialog and turn the result into a rejection.
        if (FormKeyDown(key.key()))
            return true;
        if (IsPlainAccessKey(key)) {
            m_ui->OkBtn->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quavine
