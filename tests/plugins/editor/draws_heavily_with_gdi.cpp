// An editor that really draws with GDI, and draws a lot: while its window is
// visible it asks for a new frame every 16 ms and paints each one with some
// thousands of shapes, text and lines through the window's own DC, as a busy
// meter wall does. All of it is the process's own drawing work; hidden or
// minimised, it asks for no frames.
#include <cstdint>

#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
constexpr int kShapes = 400;

class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk) SetTimer(window_, 1, 16, nullptr);
        return r;
    }
    void on_message(UINT message, WPARAM, LPARAM) override {
        if (message != WM_TIMER || window_ == nullptr) return;
        HWND frame = GetAncestor(window_, GA_ROOT);
        if (IsWindowVisible(frame) && !IsIconic(frame)) InvalidateRect(window_, nullptr, FALSE);
    }
    void paint(HDC dc, const RECT& client) override {
        ++frame_;
        const int w = client.right > 8 ? client.right : 8, h = client.bottom > 8 ? client.bottom : 8;
        HBRUSH brushes[4];
        HPEN pens[2];
        for (int i = 0; i < 4; ++i)
            brushes[i] = CreateSolidBrush(RGB((frame_ * 7 + i * 60) & 255, (i * 90) & 255, (frame_ * 3) & 255));
        pens[0] = CreatePen(PS_SOLID, 1, RGB(250, 240, 200));
        pens[1] = CreatePen(PS_SOLID, 2, RGB(20, 20, 40));
        HGDIOBJ old_brush = SelectObject(dc, brushes[0]);
        HGDIOBJ old_pen = SelectObject(dc, pens[0]);
        std::uint32_t seed = frame_ * 2654435761u;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (int i = 0; i < kShapes; ++i) {
            const int x = static_cast<int>(next() % static_cast<std::uint32_t>(w));
            const int y = static_cast<int>(next() % static_cast<std::uint32_t>(h));
            SelectObject(dc, brushes[i & 3]);
            SelectObject(dc, pens[(i >> 2) & 1]);
            Ellipse(dc, x - 12, y - 9, x + 12, y + 9);
            MoveToEx(dc, x, y, nullptr);
            LineTo(dc, w - x, h - y);
            if ((i & 31) == 0) TextOutW(dc, x, y, L"-12.0 dB", 8);
        }
        SelectObject(dc, old_brush);
        SelectObject(dc, old_pen);
        for (HBRUSH b : brushes) DeleteObject(b);
        for (HPEN p : pens) DeleteObject(p);
    }

private:
    std::uint32_t frame_ = 0;
};
class DrawsHeavilyWithGdi final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<DrawsHeavilyWithGdi>(42, "DrawsHeavilyWithGdi"));
}  // namespace
