#!/usr/bin/env python3
"""Writes src/windows/Unit1.ui from the control table below (kept in the repo
so the layout can be regenerated and reviewed as a table)."""
import os
from xml.sax.saxutils import escape

# name, class, parent, x, y, w, h, caption/props
CONTROLS = [
    ("GroupBox1", "QGroupBox", None, 8, 8, 689, 313, {"title": "  Исходные изображения  "}),
    ("Panel1", "QFrame", "GroupBox1", 16, 24, 322, 242, {}),
    ("Image1", "zorvel::ImageView", "Panel1", 1, 1, 320, 240, {}),
    ("Panel2", "QFrame", "GroupBox1", 352, 24, 322, 242, {}),
    ("Image2", "zorvel::ImageView", "Panel2", 1, 1, 320, 240, {}),
    ("Button1", "QPushButton", "GroupBox1", 16, 272, 75, 25, {"text": "Загрузить"}),
    ("Button2", "QPushButton", "GroupBox1", 352, 272, 75, 25, {"text": "Загрузить"}),
    ("Button3", "QPushButton", "GroupBox1", 104, 272, 137, 25, {"text": "Применить фильтр"}),
    ("Button4", "QPushButton", "GroupBox1", 440, 272, 137, 25, {"text": "Применить фильтр"}),
    ("Button5", "QPushButton", "GroupBox1", 256, 272, 81, 25, {"text": "Сбросить"}),
    ("Button6", "QPushButton", "GroupBox1", 592, 272, 81, 25, {"text": "Сбросить"}),
    ("GroupBox2", "QGroupBox", None, 368, 328, 329, 57, {"title": "Фильтр"}),
    ("Label5", "QLabel", "GroupBox2", 184, 8, 108, 13, {"text": "Уровень фильтрации"}),
    ("CheckBox1", "QCheckBox", "GroupBox2", 16, 16, 73, 17, {"text": "Красный", "checked": True}),
    ("CheckBox2", "QCheckBox", "GroupBox2", 88, 16, 73, 17, {"text": "Зеленый", "checked": True}),
    ("CheckBox3", "QCheckBox", "GroupBox2", 56, 32, 57, 17, {"text": "Синий", "checked": True}),
    ("SpinEdit4", "zorvel::IntegerSpinBox", "GroupBox2", 208, 24, 65, 22, {"range": (0, 255), "value": 255}),
    ("GroupBox3", "QGroupBox", None, 8, 328, 353, 313, {"title": "Результат"}),
    ("Panel3", "QFrame", "GroupBox3", 16, 24, 322, 242, {}),
    ("Image3", "zorvel::ImageView", "Panel3", 1, 1, 320, 240, {}),
    ("Button8", "QPushButton", "GroupBox3", 16, 272, 97, 25, {"text": "Выбрать файл"}),
    ("Button9", "QPushButton", "GroupBox3", 120, 272, 73, 25, {"text": "Сохранить"}),
    ("Button11", "QPushButton", "GroupBox3", 200, 272, 73, 25, {"text": "Просмотр"}),
    ("Button12", "QPushButton", "GroupBox3", 280, 272, 57, 25, {"text": "Авто"}),
    ("GroupBox4", "QGroupBox", None, 368, 384, 329, 177, {"title": "Наложение изображений"}),
    ("Label1", "QLabel", "GroupBox4", 63, 20, 177, 13, {"text": "Уровень разности доминирования"}),
    ("TrackBar1", "QSlider", "GroupBox4", 16, 40, 289, 33, {"range": (0, 100), "value": 50, "slider": True}),
    ("Label3", "QLabel", "GroupBox4", 24, 80, 128, 13, {"text": "Вертикальное смещение"}),
    ("SpinEdit2", "zorvel::IntegerSpinBox", "GroupBox4", 176, 77, 89, 22, {"range": (-10000, 10000), "value": 0}),
    ("Label4", "QLabel", "GroupBox4", 24, 112, 139, 13, {"text": "Горизонтальное смещение"}),
    ("SpinEdit3", "zorvel::IntegerSpinBox", "GroupBox4", 176, 107, 89, 22, {"range": (-10000, 10000), "value": 0}),
    ("Button7", "QPushButton", "GroupBox4", 104, 144, 121, 25, {"text": "Соединение"}),
    ("GroupBox5", "QGroupBox", None, 368, 560, 329, 81, {"title": "Уровни цветов"}),
    ("Label2", "QLabel", "GroupBox5", 14, 20, 147, 13, {"text": "Порог выравнивания (0..255)"}),
    ("SpinEdit1", "zorvel::IntegerSpinBox", "GroupBox5", 176, 16, 65, 22, {"range": (0, 255), "value": 255}),
    ("Button10", "QPushButton", "GroupBox5", 104, 48, 121, 25, {"text": "Выровнять"}),
    ("ProgressBar1", "QProgressBar", None, 707, 13, 25, 548, {"progress": True}),
    ("BitBtn1", "QPushButton", None, 704, 608, 35, 33, {"text": " ", "toolTip": "Помощь"}),
    ("BitBtn2", "QPushButton", None, 704, 568, 35, 33, {"text": " ", "toolTip": "Список"}),
]

TAB_ORDER = ["Panel1", "Panel2", "Button1", "Button2", "Button3", "Button4", "Button5", "Button6",
             "CheckBox1", "CheckBox2", "CheckBox3", "SpinEdit4",
             "Panel3", "Button8", "Button9", "Button11", "Button12",
             "TrackBar1", "Button7", "SpinEdit2", "SpinEdit3",
             "Button10", "SpinEdit1", "ProgressBar1", "BitBtn1", "BitBtn2"]


def prop(name, inner):
    return f'<property name="{name}">{inner}</property>'


def string(text):
    return f"<string>{escape(text)}</string>"


def widget(name, cls, x, y, w, h, props, children, indent):
    pad = " " * indent
    out = [f'{pad}<widget class="{cls}" name="{name}">',
           f'{pad} {prop("geometry", f"<rect><x>{x}</x><y>{y}</y><width>{w}</width><height>{h}</height></rect>")}']
    if cls == "QFrame":
        # A raised panel with a one-pixel bevel, the picture inside it.
        out.append(f'{pad} {prop("frameShape", "<enum>QFrame::Panel</enum>")}')
        out.append(f'{pad} {prop("frameShadow", "<enum>QFrame::Raised</enum>")}')
    if "title" in props:
        out.append(f'{pad} {prop("title", string(props["title"]))}')
    if "text" in props:
        out.append(f'{pad} {prop("text", string(props["text"]))}')
    if "toolTip" in props:
        out.append(f'{pad} {prop("toolTip", string(props["toolTip"]))}')
    if props.get("checked"):
        out.append(f'{pad} {prop("checked", "<bool>true</bool>")}')
    if "range" in props:
        lo, hi = props["range"]
        out.append(f'{pad} {prop("minimum", f"<number>{lo}</number>")}')
        out.append(f'{pad} {prop("maximum", f"<number>{hi}</number>")}')
        out.append(f'{pad} {prop("value", "<number>%d</number>" % props["value"])}')
    if cls == "zorvel::IntegerSpinBox":
        out.append(f'{pad} {prop("correctionMode", "<enum>QAbstractSpinBox::CorrectToNearestValue</enum>")}')
    if props.get("slider"):
        out.append(f'{pad} {prop("orientation", "<enum>Qt::Horizontal</enum>")}')
        out.append(f'{pad} {prop("tickPosition", "<enum>QSlider::TicksBelow</enum>")}')
        out.append(f'{pad} {prop("tickInterval", "<number>10</number>")}')
    if props.get("progress"):
        out.append(f'{pad} {prop("orientation", "<enum>Qt::Vertical</enum>")}')
        out.append(f'{pad} {prop("value", "<number>0</number>")}')
        out.append(f'{pad} {prop("textVisible", "<bool>false</bool>")}')
    out.extend(children)
    out.append(f"{pad}</widget>")
    return out


def build(parent, indent):
    lines = []
    for name, cls, p, x, y, w, h, props in CONTROLS:
        if p == parent:
            lines += widget(name, cls, x, y, w, h, props, build(name, indent + 1), indent)
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    body = build(None, 2)
    ui = ['<?xml version="1.0" encoding="UTF-8"?>',
          '<!-- Generated by tools/gen_unit1_ui.py from its control table; edit the table, not this file. -->',
          '<ui version="4.0">', " <class>TForm1</class>",
          ' <widget class="QWidget" name="TForm1">',
          '  ' + prop("geometry", "<rect><x>194</x><y>113</y><width>740</width><height>652</height></rect>"),
          '  ' + prop("windowTitle", string("Zorvel v1.2")),
          '  ' + prop("font", "<font><family>Liberation Sans</family><pointsize>8</pointsize></font>"),
          ] + body + [" </widget>",
                      " <customwidgets>",
                      "  <customwidget><class>zorvel::ImageView</class><extends>QWidget</extends>"
                      "<header>windows/ImageView.h</header></customwidget>",
                      "  <customwidget><class>zorvel::IntegerSpinBox</class><extends>QSpinBox</extends>"
                      "<header>windows/IntegerSpinBox.h</header></customwidget>",
                      " </customwidgets>",
                      " <tabstops>"] + [f"  <tabstop>{t}</tabstop>" for t in TAB_ORDER] + [
                      " </tabstops>", " <resources/>", " <connections/>", "</ui>", ""]
    with open(os.path.join(here, "..", "src", "windows", "Unit1.ui"), "w", encoding="utf-8") as f:
        f.write("\n".join(ui))


if __name__ == "__main__":
    main()
