/*
 * Builds the quit warning once, with "Don't Quit" as both the default and the Escape button. It
 * keeps the "Quit Anyway" button so that ask can compare it with the clicked button after the
 * modal run.
 */
#include "QuendrilPad/shell/QuitAlert.h"

#include <QMessageBox>
#include <QPushButton>

QuitAlert::QuitAlert(QWidget* parent)
    : m_box(std::make_unique<QMessageBox>(parent))
{
    m_box->setIcon(QMessageBox::Warning);
    m_box->setWindowTitle(QStringLiteral("Quendril Pad"));
    m_box->setText(message);
    m_box->setInformativeText(information);
    QPushButton* stay = m_box->addButton(dontQuit, QMessageBox::RejectRole);
    m_quitAnyway = m_box->addButton(quitAnyway, QMessageBox::DestructiveRole);
    m_box->setDefaultButton(stay);
    m_box->setEscapeButton(stay);
}

QuitAlert::~QuitAlert() = default;

bool QuitAlert::ask()
{
    m_box->exec();
    // By the button, not its label: platform themes add accelerator ampersands to the labels.
    return m_box->clickedButton() == m_quitAnyway;
}

void QuitAlert::dismiss()
{
    // rejecting ends exec without a "Quit Anyway" click, so a pending ask returns false.
    m_box->reject();
}
