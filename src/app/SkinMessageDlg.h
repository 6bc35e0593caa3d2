// The skinned notification box: up to three centred lines over the skin's
// message background, with OK, Cancel or both. A line that must show whole is
// broken onto rows, and the box grows to hold them (wider, when it would be
// taller than the screen). Modal over the window the operator works in
// (whichever window holds it: Dialog's rule for every window that asks),
// top-most, layered with the message-box opacity, dragged by any point of
// its body.
#pragma once

#include "app/NotifyTable.h"
#include "platform/Wnd.h"
#include "ui/SkinButton.h"
#include "ui/SkinLabel.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <atomic>

class CSkinMessageDlg : public Dialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 308;
    static constexpr int kHeight = 136;

    CSkinMessageDlg(QWidget* pParent, BYTE nOpacity);
    ~CSkinMessageDlg() override;

    // Fills the lines, widths, count and mode; call before DoModal.
    void SetContent(const MessageBoxContent& content);

    // While it is shown: what it says changes (a question whose subject
    // changed under it), laid out anew where it stands.
    void ChangeContent(const MessageBoxContent& content);

    bool OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Where line `index` of a box of `count` lines sits, and its plate bitmap.
    static QRect LineRect(int count, int index, int width);
    static int LineBitmap(int count, int index);

    CSkinTextButton m_btnCancel;
    CSkinTextButton m_btnOk;
    CSkinLabel m_lblLine[3];
    QString m_szLine[3];
    int m_nWidth[3] = {0, 0, 0};
    bool m_bWrap[3] = {false, false, false}; // shown whole on as many rows as it needs
    int m_nRows[3] = {1, 1, 1};              // the rows each line is shown on
    int m_nLineCount = 1;                    // 1 to 3
    int m_nButtonMode = 0;                   // 0 OK and Cancel, 1 OK only, 2 Cancel only
    BYTE m_nOpacity;
    QWidget* m_pParent;
    QImage m_bmpBack;
    QRect m_rcWindow{0, 0, kWidth, kHeight};
    QRect m_rcLine[3];
    CSkinLabel* m_pLine[3] = {nullptr, nullptr, nullptr};

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // Lines, buttons and size from the content.
    void Arrange();
    // Breaks the wrapped lines for a box `width` wide, places every line,
    // and returns the box's height.
    int LayOut(int width);
    // The part of the screen the box is shown on that windows may take.
    QRect ScreenArea() const;
    void CentreOnParent();

    QString m_szShown[3]; // each line as its label shows it
};

// Creates the box held by `parent`, runs it modally (over the window the
// operator works in) and deletes it; *slot holds the box while it runs (the
// main window's m_pMessageDlg), and afterwards what it held before: a box
// run over another box gives the slot back to the outer one, or null when
// that one went meanwhile (its parent took it along). `handle`, when given, holds the box's handle while it
// runs (for whoever may close it). kNotifyBoxOk or kNotifyBoxCancel.
int RunSkinMessageBox(QWidget* parent, BYTE opacity, const MessageBoxContent& content,
                      QPointer<CSkinMessageDlg>* slot = nullptr, std::atomic<WndHandle>* handle = nullptr);
