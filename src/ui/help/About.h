#pragma once

#include <QDialog>
#include <memory>

class QKeyEvent;

namespace Ui {
class TAboutForm;
}

namespace quavine {

/// The about box: the program's icon, title, notice line and a note.
class TAboutForm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAboutForm)

public:
    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    /// Closes the box on Enter and Escape; true when it did.
    bool FormKeyDown(int key);
    /// The OK button's access key, with Alt or without.
    bool IsPlainAccessKey(const QKeyEvent& event) const;

    std::unique_ptr<Ui::TAboutForm> m_ui;
};

} // namespace quavine
