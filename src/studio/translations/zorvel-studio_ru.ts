<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
    <context>
        <name>BatchDialog</name>
        <message>
            <source>Batch - Zorvel Studio</source>
            <translation>Пакетная обработка — Zorvel Studio</translation>
        </message>
        <message>
            <source>Makes the results of many pairs with the window's current settings.</source>
            <translation>Создаёт результаты для многих пар с текущими настройками окна.</translation>
        </message>
        <message>
            <source>Pairs from</source>
            <translation>Откуда брать пары</translation>
        </message>
        <message>
            <source>A folder of left views and one of right views</source>
            <translation>Папка левых ракурсов и папка правых</translation>
        </message>
        <message>
            <source>A folder of stereo files (MPO, JPS)</source>
            <translation>Папка стереофайлов (MPO, JPS)</translation>
        </message>
        <message>
            <source>A pair list (one LEFT&lt;tab&gt;RIGHT[&lt;tab&gt;RESULT] or STEREO_FILE a line)</source>
            <translation>Список пар (в строке ЛЕВОЕ&lt;tab&gt;ПРАВОЕ[&lt;tab&gt;РЕЗУЛЬТАТ] или СТЕРЕОФАЙЛ)</translation>
        </message>
        <message>
            <source>&amp;Pairs from:</source>
            <translation>&amp;Пары из:</translation>
        </message>
        <message>
            <source>&amp;Results folder:</source>
            <translation>Папка р&amp;езультатов:</translation>
        </message>
        <message>
            <source>Choose the folder for the results</source>
            <translation>Выберите папку для результатов</translation>
        </message>
        <message>
            <source>beside the pictures, named as zorvel-cli names them</source>
            <translation>рядом с изображениями, с именами как у zorvel-cli</translation>
        </message>
        <message>
            <source>The same with zorvel-cli</source>
            <translation>То же самое в zorvel-cli</translation>
        </message>
        <message>
            <source>The same with zorvel-&amp;cli:</source>
            <translation>То же самое в zorvel-&amp;cli:</translation>
        </message>
        <message>
            <source>C&amp;opy</source>
            <translation>Скопи&amp;ровать</translation>
        </message>
        <message>
            <source>Copy the command line</source>
            <translation>Скопировать командную строку</translation>
        </message>
        <message>
            <source>Progress</source>
            <translation>Ход работы</translation>
        </message>
        <message>
            <source>Report</source>
            <translation>Отчёт</translation>
        </message>
        <message>
            <source>&amp;Start</source>
            <translation>&amp;Начать</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>&amp;Left views:</source>
            <translation>&amp;Левые ракурсы:</translation>
        </message>
        <message>
            <source>Choose the folder of the left views</source>
            <translation>Выберите папку левых ракурсов</translation>
        </message>
        <message>
            <source>&amp;Right views:</source>
            <translation>Пр&amp;авые ракурсы:</translation>
        </message>
        <message>
            <source>Choose the folder of the right views</source>
            <translation>Выберите папку правых ракурсов</translation>
        </message>
        <message>
            <source>Pair by &amp;name (else by place in the sorted lists)</source>
            <translation>Составлять пары по &amp;именам (иначе по порядку в отсортированных списках)</translation>
        </message>
        <message>
            <source>Pair by name</source>
            <translation>Составлять пары по именам</translation>
        </message>
        <message>
            <source>&amp;Folder:</source>
            <translation>Пап&amp;ка:</translation>
        </message>
        <message>
            <source>Choose the folder of stereo files</source>
            <translation>Выберите папку стереофайлов</translation>
        </message>
        <message>
            <source>Pair &amp;list:</source>
            <translation>&amp;Список пар:</translation>
        </message>
        <message>
            <source>Choose...</source>
            <translation>Выбрать...</translation>
        </message>
        <message>
            <source>Choose %1</source>
            <translation>Выбрать: %1</translation>
        </message>
        <message>
            <source>Open a pair list</source>
            <translation>Откройте список пар</translation>
        </message>
        <message>
            <source>Choose where the pairs are first.</source>
            <translation>Сначала укажите, где взять пары.</translation>
        </message>
        <message>
            <source>Nothing was made: %1</source>
            <translation>Ничего не сделано: %1</translation>
        </message>
        <message>
            <source>Cannot start the batch:
%1</source>
            <translation>Не удаётся начать пакетную обработку:
%1</translation>
        </message>
        <message>
            <source>Pairs to make: %1...</source>
            <translation>Пар к обработке: %1...</translation>
        </message>
        <message>
            <source>Results made: %1 of %2.</source>
            <translation>Готово результатов: %1 из %2.</translation>
        </message>
        <message>
            <source>Cancelled. Pairs not made: %1; the result being made when cancelled was not written.</source>
            <translation>Отменено. Не обработано пар: %1; результат, который создавался в момент отмены, не записан.</translation>
        </message>
        <message>
            <source>Failed, and why:</source>
            <translation>Не удалось, и почему:</translation>
        </message>
        <message>
            <source>Pictures without a partner:</source>
            <translation>Изображения без пары:</translation>
        </message>
    </context>
    <context>
        <name>RecentFilesMenu</name>
        <message>
            <source>Open &amp;recent</source>
            <translation>&amp;Недавние файлы</translation>
        </message>
        <message>
            <source>&amp;Clear the list</source>
            <translation>&amp;Очистить список</translation>
        </message>
    </context>
    <context>
        <name>StudioTexts</name>
        <message>
            <source>Full colour: each eye's channels as they are; bright, with some ghosting</source>
            <translation>Полный цвет: каналы каждого глаза как есть; ярко, но с небольшими двоениями</translation>
        </message>
        <message>
            <source>Colour with the single-channel eye in gray: less rivalry, fewer colours</source>
            <translation>Цвет, одноканальный глаз в оттенках серого: меньше соперничества, меньше цветов</translation>
        </message>
        <message>
            <source>Both views in gray: no colour, the least rivalry</source>
            <translation>Оба ракурса в оттенках серого: без цвета, соперничество меньше всего</translation>
        </message>
        <message>
            <source>Dubois' least-squares matrices: little ghosting, colours shifted</source>
            <translation>Матрицы Дюбуа (метод наименьших квадратов): мало двоений, цвета смещены</translation>
        </message>
        <message>
            <source>Matrices fitted to the viewing model: less crosstalk than Dubois</source>
            <translation>Матрицы, подобранные по модели просмотра: перекрёстных помех меньше, чем у Дюбуа</translation>
        </message>
        <message>
            <source>Red-cyan</source>
            <translation>Красно-голубые</translation>
        </message>
        <message>
            <source>Green-magenta</source>
            <translation>Зелёно-пурпурные</translation>
        </message>
        <message>
            <source>Amber-blue</source>
            <translation>Янтарно-синие</translation>
        </message>
        <message>
            <source>Wiggle</source>
            <translation>Покачивание</translation>
        </message>
        <message>
            <source>Anaglyph</source>
            <translation>Анаглиф</translation>
        </message>
        <message>
            <source>Side by side (parallel)</source>
            <translation>Рядом (параллельно)</translation>
        </message>
        <message>
            <source>Side by side (cross-eyed)</source>
            <translation>Рядом (перекрёстно)</translation>
        </message>
        <message>
            <source>Over-under</source>
            <translation>Одно над другим</translation>
        </message>
        <message>
            <source>Left only</source>
            <translation>Только левый</translation>
        </message>
        <message>
            <source>Right only</source>
            <translation>Только правый</translation>
        </message>
        <message>
            <source>Difference</source>
            <translation>Разность</translation>
        </message>
        <message>
            <source>As the file says (MPO, JPS)</source>
            <translation>Как указано в файле (MPO, JPS)</translation>
        </message>
        <message>
            <source>Side by side, left view first</source>
            <translation>Рядом, левый ракурс первый</translation>
        </message>
        <message>
            <source>Side by side, right view first</source>
            <translation>Рядом, правый ракурс первый</translation>
        </message>
        <message>
            <source>Over-under, left view on top</source>
            <translation>Одно над другим, левый ракурс сверху</translation>
        </message>
        <message>
            <source>Under-over, right view on top</source>
            <translation>Одно над другим, правый ракурс сверху</translation>
        </message>
    </context>
    <context>
        <name>StudioWindow</name>
        <message>
            <source>Vertical offset %1 px, rotation %2°, scale %3, %4 matches, residual %5 px.</source>
            <translation>Сдвиг по вертикали %1 пикс., поворот %2°, масштаб %3, совпадений: %4, остаточная ошибка %5 пикс.</translation>
        </message>
        <message>
            <source>Stereo window: the right view moved %1 px; disparities from %2 % to %3 % of the width.</source>
            <translation>Стереоокно: правый ракурс сдвинут на %1 пикс.; параллаксы от %2 % до %3 % ширины.</translation>
        </message>
        <message>
            <source>Align</source>
            <translation>Выравнивание</translation>
        </message>
        <message>
            <source>Unalign</source>
            <translation>Отмена выравнивания</translation>
        </message>
        <message>
            <source>Cannot align %1:
%2</source>
            <translation>Не удаётся выровнять %1:
%2</translation>
        </message>
        <message>
            <source>Alignment cancelled.</source>
            <translation>Выравнивание отменено.</translation>
        </message>
        <message>
            <source>Aligning %1...</source>
            <translation>Выравнивание %1...</translation>
        </message>
        <message>
            <source>Zorvel Studio</source>
            <translation>Zorvel Studio</translation>
        </message>
        <message>
            <source>Picture</source>
            <translation>Изображение</translation>
        </message>
        <message>
            <source>Open a pair of pictures or a stereo file (Ctrl+O), or drop them here.</source>
            <translation>Откройте пару изображений или стереофайл (Ctrl+O) или перетащите их сюда.</translation>
        </message>
        <message>
            <source>Progress</source>
            <translation>Ход работы</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>&amp;File</source>
            <translation>&amp;Файл</translation>
        </message>
        <message>
            <source>&amp;Open...</source>
            <translation>&amp;Открыть...</translation>
        </message>
        <message>
            <source>Cannot open %1: the file is no longer there. It has been taken off the recent files.</source>
            <translation>Не удаётся открыть %1: файла больше нет. Он убран из списка недавних файлов.</translation>
        </message>
        <message>
            <source>&amp;Save as...</source>
            <translation>&amp;Сохранить как...</translation>
        </message>
        <message>
            <source>&amp;Batch...</source>
            <translation>&amp;Пакетная обработка...</translation>
        </message>
        <message>
            <source>&amp;Quit</source>
            <translation>В&amp;ыход</translation>
        </message>
        <message>
            <source>&amp;Edit</source>
            <translation>&amp;Правка</translation>
        </message>
        <message>
            <source>&amp;Undo</source>
            <translation>&amp;Отменить</translation>
        </message>
        <message>
            <source>&amp;Redo</source>
            <translation>&amp;Вернуть</translation>
        </message>
        <message>
            <source>&amp;Copy the command line</source>
            <translation>&amp;Скопировать командную строку</translation>
        </message>
        <message>
            <source>&amp;View</source>
            <translation>&amp;Вид</translation>
        </message>
        <message>
            <source>&amp;Fit to window</source>
            <translation>&amp;По размеру окна</translation>
        </message>
        <message>
            <source>&amp;Actual size (100 %)</source>
            <translation>&amp;Реальный размер (100 %)</translation>
        </message>
        <message>
            <source>View mode</source>
            <translation>Режим просмотра</translation>
        </message>
        <message>
            <source>V&amp;iew:</source>
            <translation>Ре&amp;жим:</translation>
        </message>
        <message>
            <source>Method</source>
            <translation>Метод</translation>
        </message>
        <message>
            <source>&amp;Method:</source>
            <translation>&amp;Метод:</translation>
        </message>
        <message>
            <source>Glasses</source>
            <translation>Очки</translation>
        </message>
        <message>
            <source>&amp;Glasses:</source>
            <translation>&amp;Очки:</translation>
        </message>
        <message>
            <source>Horizontal offset</source>
            <translation>Сдвиг по горизонтали</translation>
        </message>
        <message>
            <source>Moves the right view sideways (the stereo window); also the arrow keys on the picture</source>
            <translation>Сдвигает правый ракурс вбок (стереоокно); также стрелками на изображении</translation>
        </message>
        <message>
            <source>&amp;Horizontal offset:</source>
            <translation>Сдвиг по &amp;горизонтали:</translation>
        </message>
        <message>
            <source>Vertical offset</source>
            <translation>Сдвиг по вертикали</translation>
        </message>
        <message>
            <source>Ve&amp;rtical offset:</source>
            <translation>Сдвиг по в&amp;ертикали:</translation>
        </message>
        <message>
            <source>&amp;Swap the views</source>
            <translation>Поменять ракурсы мест&amp;ами</translation>
        </message>
        <message>
            <source>Swap the views</source>
            <translation>Поменять ракурсы местами</translation>
        </message>
        <message>
            <source>&amp;Align the right view</source>
            <translation>В&amp;ыровнять правый ракурс</translation>
        </message>
        <message>
            <source>Align the right view</source>
            <translation>Выровнять правый ракурс</translation>
        </message>
        <message>
            <source>Straightens the right view onto the left: vertical offset, rotation and scale</source>
            <translation>Подгоняет правый ракурс к левому: сдвиг по вертикали, поворот и масштаб</translation>
        </message>
        <message>
            <source>Auto &amp;window</source>
            <translation>Ав&amp;тоокно</translation>
        </message>
        <message>
            <source>Auto window</source>
            <translation>Автоокно</translation>
        </message>
        <message>
            <source>Also moves the right view so that the nearest point lies on the picture's plane</source>
            <translation>Также сдвигает правый ракурс так, чтобы ближайшая точка легла в плоскость изображения</translation>
        </message>
        <message>
            <source>JPEG quality</source>
            <translation>Качество JPEG</translation>
        </message>
        <message>
            <source>JPEG &amp;quality:</source>
            <translation>&amp;Качество JPEG:</translation>
        </message>
        <message>
            <source>The same with zorvel-cli</source>
            <translation>То же самое в zorvel-cli</translation>
        </message>
        <message>
            <source>The same with zorvel-&amp;cli:</source>
            <translation>То же самое в zorvel-&amp;cli:</translation>
        </message>
        <message>
            <source>C&amp;opy</source>
            <translation>Скопи&amp;ровать</translation>
        </message>
        <message>
            <source>Copy the command line</source>
            <translation>Скопировать командную строку</translation>
        </message>
        <message>
            <source>Stereo file</source>
            <translation>Стереофайл</translation>
        </message>
        <message>
            <source>How one picture holds the two views</source>
            <translation>Как два ракурса расположены в одном изображении</translation>
        </message>
        <message>
            <source>Half-si&amp;ze views</source>
            <translation>Ракурсы сжаты в&amp;двое</translation>
        </message>
        <message>
            <source>Half-size views</source>
            <translation>Ракурсы сжаты вдвое</translation>
        </message>
        <message>
            <source>One &amp;picture holds:</source>
            <translation>В одном &amp;изображении:</translation>
        </message>
        <message>
            <source>Open two pictures or one stereo file</source>
            <translation>Откройте два изображения или один стереофайл</translation>
        </message>
        <message>
            <source>%1 will open once the current work is done.</source>
            <translation>%1 откроется, как только закончится текущая работа.</translation>
        </message>
        <message numerus="yes">
            <source>Cannot open %n files: choose two pictures (the left view, then the right one) or one file holding both views.</source>
            <translation>
                <numerusform>Нельзя открыть %n файл: выберите два изображения (сначала левый ракурс, затем правый) или один файл с обоими ракурсами.</numerusform>
                <numerusform>Нельзя открыть %n файла: выберите два изображения (сначала левый ракурс, затем правый) или один файл с обоими ракурсами.</numerusform>
                <numerusform>Нельзя открыть %n файлов: выберите два изображения (сначала левый ракурс, затем правый) или один файл с обоими ракурсами.</numerusform>
            </translation>
        </message>
        <message>
            <source>Opening cancelled.</source>
            <translation>Открытие отменено.</translation>
        </message>
        <message>
            <source>Cannot open %1:
%2</source>
            <translation>Не удаётся открыть %1:
%2</translation>
        </message>
        <message>
            <source>Opening %1...</source>
            <translation>Открытие %1...</translation>
        </message>
        <message>
            <source>%1 (%2 x %3 pixels)</source>
            <translation>%1 (%2 x %3 пикселей)</translation>
        </message>
        <message>
            <source>%1 - Zorvel Studio</source>
            <translation>%1 — Zorvel Studio</translation>
        </message>
        <message>
            <source>Adjust</source>
            <translation>Настройка</translation>
        </message>
        <message>
            <source>Method %1</source>
            <translation>Метод %1</translation>
        </message>
        <message>
            <source>Offset</source>
            <translation>Сдвиг</translation>
        </message>
        <message>
            <source>Swap</source>
            <translation>Смена ракурсов</translation>
        </message>
        <message>
            <source>Cannot save %1: its extension names no format the program writes (%2).</source>
            <translation>Не удаётся сохранить %1: расширение имени не соответствует ни одному формату, который записывает программа (%2).</translation>
        </message>
        <message>
            <source>Saved %1.</source>
            <translation>Сохранено: %1.</translation>
        </message>
        <message>
            <source>Saving cancelled; %1 is as it was.</source>
            <translation>Сохранение отменено; %1 не изменён.</translation>
        </message>
        <message>
            <source>Cannot save %1:
%2</source>
            <translation>Не удаётся сохранить %1:
%2</translation>
        </message>
        <message>
            <source>Saving %1...</source>
            <translation>Сохранение %1...</translation>
        </message>
        <message>
            <source>Zorvel Studio help</source>
            <translation>Справка Zorvel Studio</translation>
        </message>
        <message>
            <source>Help</source>
            <translation>Справка</translation>
        </message>
        <message>
            <source>Zorvel Studio &amp;help</source>
            <translation>&amp;Справка Zorvel Studio</translation>
        </message>
        <message>
            <source>He&amp;lp</source>
            <translation>&amp;Справка</translation>
        </message>
        <message>
            <source>Open the scan of a stereo card</source>
            <translation>Откройте скан стереокарточки</translation>
        </message>
        <message numerus="yes">
            <source>Cannot open %n files as a card: choose one scan.</source>
            <translation>
                <numerusform>Нельзя открыть %n файл как карточку: выберите один скан.</numerusform>
                <numerusform>Нельзя открыть %n файла как карточку: выберите один скан.</numerusform>
                <numerusform>Нельзя открыть %n файлов как карточку: выберите один скан.</numerusform>
            </translation>
        </message>
        <message>
            <source>Cannot open the card %1:
%2</source>
            <translation>Не удаётся открыть карточку %1:
%2</translation>
        </message>
        <message>
            <source>Two photographs found on %1: correct their boxes if needed, then make the pair.</source>
            <translation>На %1 найдены две фотографии: при необходимости исправьте их рамки, затем соберите пару.</translation>
        </message>
        <message>
            <source>Looking for the photographs on %1...</source>
            <translation>Поиск фотографий на %1...</translation>
        </message>
        <message>
            <source>Making the pair cancelled.</source>
            <translation>Сборка пары отменена.</translation>
        </message>
        <message>
            <source>Cannot make the pair from the card %1:
%2</source>
            <translation>Не удаётся собрать пару из карточки %1:
%2</translation>
        </message>
        <message>
            <source>Making the pair from %1...</source>
            <translation>Сборка пары из %1...</translation>
        </message>
        <message>
            <source>Cannot show the pixels at full size: %1</source>
            <translation>Не удаётся показать изображение в полном размере: %1</translation>
        </message>
        <message>
            <source>Reading the pair at full size for 100 %...</source>
            <translation>Чтение пары в полном размере для масштаба 100 %...</translation>
        </message>
        <message>
            <source>Open a &amp;card scan...</source>
            <translation>Открыть с&amp;кан карточки...</translation>
        </message>
        <message>
            <source>Correct the card's &amp;boxes...</source>
            <translation>Исправить &amp;рамки карточки...</translation>
        </message>
        <message>
            <source>Matrix</source>
            <translation>Матрица</translation>
        </message>
    </context>
    <context>
        <name>CardPanel</name>
        <message>
            <source>Card scan with the photographs' boxes</source>
            <translation>Скан карточки с рамками фотографий</translation>
        </message>
        <message>
            <source>Drag a box to move it, or a corner to resize it; Space chooses the other box, the arrow keys move it, with Ctrl they resize it, with Shift by 10 pixels</source>
            <translation>Перетащите рамку, чтобы сдвинуть её, или угол, чтобы изменить размер; пробел выбирает другую рамку, стрелки сдвигают её, с Ctrl меняют размер, с Shift — по 10 пикселей</translation>
        </message>
        <message>
            <source>The photographs found on the card are outlined: the left one in red, the right one in cyan. Correct a box where the search went wrong, then make the pair.</source>
            <translation>Найденные на карточке фотографии обведены: левая красным, правая голубым. Исправьте рамку, если поиск ошибся, затем соберите пару.</translation>
        </message>
        <message>
            <source>Left photograph</source>
            <translation>Левая фотография</translation>
        </message>
        <message>
            <source>Right photograph</source>
            <translation>Правая фотография</translation>
        </message>
        <message>
            <source>Left edge</source>
            <translation>Левый край</translation>
        </message>
        <message>
            <source>Top edge</source>
            <translation>Верхний край</translation>
        </message>
        <message>
            <source>Width</source>
            <translation>Ширина</translation>
        </message>
        <message>
            <source>Height</source>
            <translation>Высота</translation>
        </message>
        <message>
            <source>%1: %2</source>
            <translation>%1: %2</translation>
        </message>
        <message>
            <source>Ma&amp;ke the pair</source>
            <translation>Со&amp;брать пару</translation>
        </message>
        <message>
            <source>Make the pair from the boxes</source>
            <translation>Собрать пару по рамкам</translation>
        </message>
        <message>
            <source>&amp;Boxes as found</source>
            <translation>Рамки как &amp;найдены</translation>
        </message>
        <message>
            <source>Go back to the boxes the search found</source>
            <translation>Вернуть рамки, найденные поиском</translation>
        </message>
        <message>
            <source>&amp;Leave the card</source>
            <translation>&amp;Закрыть карточку</translation>
        </message>
        <message>
            <source>Leave the card without making a pair</source>
            <translation>Закрыть карточку, не собирая пару</translation>
        </message>
        <message>
            <source>Turned by %1° (left) and %2° (right); %3.</source>
            <translation>Повёрнуты на %1° (левая) и %2° (правая); %3.</translation>
        </message>
        <message>
            <source>set by hand</source>
            <translation>заданы вручную</translation>
        </message>
        <message>
            <source>as found</source>
            <translation>как найдены</translation>
        </message>
        <message>
            <source>Leave &amp;the card</source>
            <translation>&amp;Закрыть карточку</translation>
        </message>
    </context>
    <context>
        <name>MatrixEditor</name>
        <message>
            <source>Use my own matri&amp;x</source>
            <translation>Сво&amp;я матрица</translation>
        </message>
        <message>
            <source>Use my own matrix</source>
            <translation>Своя матрица</translation>
        </message>
        <message>
            <source>Your own weights in linear light instead of the method: each output channel R, G, B from the left and the right view's r, g, b</source>
            <translation>Собственные веса в линейном свете вместо метода: каждый выходной канал R, G, B из r, g, b левого и правого ракурсов</translation>
        </message>
        <message>
            <source>R</source>
            <translation>R</translation>
        </message>
        <message>
            <source>G</source>
            <translation>G</translation>
        </message>
        <message>
            <source>B</source>
            <translation>B</translation>
        </message>
        <message>
            <source>Left</source>
            <translation>Левый</translation>
        </message>
        <message>
            <source>Right</source>
            <translation>Правый</translation>
        </message>
        <message>
            <source>%1 view, output %2 from input %3</source>
            <translation>%1 ракурс: выходной %2 из входного %3</translation>
        </message>
        <message>
            <source>%1 view: r g b</source>
            <translation>%1 ракурс: r g b</translation>
        </message>
        <message>
            <source>From the metho&amp;d</source>
            <translation>Как &amp;у метода</translation>
        </message>
        <message>
            <source>Set the matrix to the method's</source>
            <translation>Взять матрицу выбранного метода</translation>
        </message>
    </context>
</TS>
