/*
 * GetErrorName turns a numeric status code into a fixed Russian headline for the error dialog. It
 * keeps no state and reads nothing but its argument. ibErrorText in IBErrDlg.cpp calls it for each
 * error whose code is not fb::DbException. It may splice a quoted file name in before the
 * headline's closing period, and it replaces an empty result with a general sentence about the
 * database server. Codes that mean the same to the user share one text through stacked case
 * labels. An unknown code falls to the default and yields an empty string.
 */
#include "core/IBErrMsg.h"

// Russian messages for the status codes of the Firebird/InterBase client library. Codes the
// users meet every day (conflicts, duplicates, access, lost connections) have hand-written texts;
// the rest state the published meaning of the code.
QString GetErrorName(int ErrorCode) {
    // Each group of labels ends in a return, so fall-through happens only between labels stacked
    // directly above one shared return. C++ rejects a label that repeats an existing value at
    // compile time, so a code that is already listed cannot be added twice by mistake.
    switch (ErrorCode) {
    // One text names three causes at once (arithmetic error, numeric overflow and string
    // truncation), because this single code does not tell them apart. The user has to judge from
    // the data just entered.
    case 335544321:
        return QStringLiteral("Арифметическая ошибка, переполнение числа или урезание строки.");
    // Two codes share the text about a wrong database index or key. The second label sits out of
    // numeric order only so that it can join this group.
    case 335544322:
    case 335544354:
        return QStringLiteral("Неправильный индекс (ключ) базы данных.");
    case 335544323:
        // Separate headlines tell a file that is not a database at all apart from a database that
        // seems damaged. ibErrorText may add the file's path before the final period of either.
        return QStringLiteral("Файл не является корректной базой данных.");
    case 335544324:
        // The invalid-handle text adds that no connection is active, which points the user at the
        // connection rather than at the data.
        return QStringLiteral("Неверный дескриптор базы данных (нет активного соединения).");
    case 335544325:
        return QStringLiteral("Неверные параметры подключения к базе данных или её создания.");
    case 335544326:
        return QStringLiteral("Нераспознанный блок параметров базы данных.");
    case 335544328:
        return QStringLiteral("Неверный дескриптор BLOB.");
    case 335544329:
        return QStringLiteral("Неверный идентификатор BLOB.");
    case 335544333:
        // One text covers wrong parameters for both connecting to a database and creating one; the
        // headline does not say which of the two was attempted.
        return QStringLiteral("Нарушена внутренняя согласованность сервера Firebird.");
    case 335544334:
        return QStringLiteral("Ошибка преобразования строки в значение нужного типа.");
    case 335544335:
        return QStringLiteral("Файл базы данных, по-видимому, повреждён.");
    // The editing conflict is worded as a plain statement that someone else is editing this
    // record. The client library's own text still reaches the dialog as the third argument of
    // showIBError.
    case 335544336:
        return QStringLiteral("Эта запись редактируется другим пользователем.");
    case 335544337:
        return QStringLiteral("Попытка запустить больше транзакций, чем допустимо.");
    case 335544339:
        return QStringLiteral("Тип запрашиваемой информации не подходит для указанного объекта.");
    case 335544340:
        return QStringLiteral("Для указанного объекта нет информации этого типа.");
    case 335544341:
        return QStringLiteral("Неизвестный элемент запроса информации.");
    case 335544342:
        // A change refused by a trigger is reported as an action cancelled to protect the data.
        // The trigger's name and wording appear only in the library message passed along with it.
        return QStringLiteral("Действие отменено триггером для сохранения целостности данных.");
    case 335544344:
        // File input and output failures are the usual case for the file-name splice in
        // ibErrorText. Example: a library message holding for file "D:/base.fdb" turns this text
        // into "Ошибка ввода-вывода при работе с файлом "D:/base.fdb"."
        return QStringLiteral("Ошибка ввода-вывода при работе с файлом.");
    case 335544345:
        return QStringLiteral("Конфликт блокировок.");
    case 335544346:
        // The column-check failure gives no constraint name. GetCheckError in Helpers.h is the
        // routine that looks up a stored description for a violated CHECK constraint.
        return QStringLiteral("Повреждена системная таблица.");
    case 335544347:
        return QStringLiteral("Значение столбца не прошло проверку.");
    case 335544348:
        return QStringLiteral("Нет текущей записи для выборки.");
    case 335544349:
        // The duplicate-value text names a unique index as the cause. The user learns only that
        // the value already exists, not which field holds it.
        return QStringLiteral("Попытка запомнить дублирующее значение (для уникального индекса).");
    case 335544350:
        return QStringLiteral("Программа попыталась завершиться, не закрыв базу данных.");
    case 335544351:
        return QStringLiteral("Не удалось изменить метаданные.");
    case 335544352:
        // Access refusal is a single short sentence. Which table or procedure was refused stays in
        // the library message shown with it.
        return QStringLiteral("Нет разрешения доступа.");
    case 335544353:
        return QStringLiteral("Транзакция не находится в подвешенном состоянии.");
    case 335544355:
        return QStringLiteral("BLOB не был закрыт.");
    case 335544356:
        return QStringLiteral("Метаданные устарели.");
    case 335544357:
        return QStringLiteral("Нельзя отключиться от базы данных при открытых транзакциях.");
    case 335544358:
        return QStringLiteral("Ошибка длины сообщения.");
    // Read-only column, table, transaction and view are four codes with four separate texts, so
    // the user can tell which restriction blocked the change.
    case 335544359:
        return QStringLiteral("Попытка изменить столбец, доступный только для чтения.");
    case 335544360:
        return QStringLiteral("Попытка изменить таблицу, доступную только для чтения.");
    case 335544361:
        return QStringLiteral("Попытка изменения в транзакции только для чтения.");
    case 335544362:
        return QStringLiteral("Нельзя изменять данные через представление, доступное только для чтения.");
    case 335544365:
        return QStringLiteral("Запрос обратился к недоступной базе данных.");
    case 335544373:
        return QStringLiteral("Не выполнена команда операционной системы.");
    case 335544375:
        return QStringLiteral("База данных недоступна.");
    case 335544378:
    // This code joins the earlier "not supported" label out of numeric order, so both codes show
    // the same headline.
    case 335544763:
        return QStringLiteral("Возможность не поддерживается.");
    case 335544379:
        return QStringLiteral("Формат файла базы данных не поддерживается этой версией сервера.");
    case 335544380:
        return QStringLiteral("Неверное число аргументов при вызове.");
    case 335544381:
        return QStringLiteral("Превышено ограничение реализации.");
    case 335544383:
        return QStringLiteral("Неустранимый конфликт с подвешенной транзакцией.");
    // Fifteen labels collapse into one generic internal-error headline, so the dialog cannot tell
    // these codes apart. The numeric code and the library message still reach the log through
    // errorLogEntry and the dialog's other arguments.
    case 335544384:
    case 335544385:
    case 335544387:
    case 335544392:
    case 335544397:
    case 335544398:
    case 335544399:
    case 335544400:
    case 335544401:
    case 335544402:
    case 335544416:
    case 335544417:
    case 335544422:
    case 335544423:
    case 335544579:
        return QStringLiteral("Внутренняя ошибка.");
    // Too many requests and the buffer texts that follow are short technical headlines. They give
    // the user no step to take and leave the details to the library message.
    case 335544386:
        return QStringLiteral("Слишком много запросов.");
    case 335544389:
        return QStringLiteral("Буфер исчерпан.");
    case 335544391:
        return QStringLiteral("Буфер занят.");
    case 335544393:
        return QStringLiteral("Запрос уже выполняется.");
    case 335544394:
        return QStringLiteral("Несовместимая версия формата файла базы данных.");
    // Undefined table and undefined column have separate texts. The missing name itself appears
    // only in the library message.
    case 335544395:
        return QStringLiteral("Таблица не определена.");
    case 335544396:
        return QStringLiteral("Столбец не определён в таблице.");
    case 335544403:
        return QStringLiteral("Страница базы данных имеет неверный тип.");
    case 335544404:
    // This code joins the "database corrupted" text out of numeric order. Page type, checksum and
    // index damage keep their own headlines right below it.
    case 335544415:
        return QStringLiteral("База данных повреждена.");
    case 335544405:
        return QStringLiteral("Ошибка контрольной суммы страницы базы данных.");
    case 335544406:
        return QStringLiteral("Индекс разрушен.");
    case 335544414:
        return QStringLiteral("Типы BLOB и массивы не поддерживаются в этой операции.");
    case 335544424:
        return QStringLiteral("Менеджер блокировок недоступен.");
    case 335544427:
        return QStringLiteral("Операция с данными не поддерживается.");
    case 335544428:
        return QStringLiteral("Неопределённый номер сообщения.");
    case 335544429:
        return QStringLiteral("Неопределённый номер параметра.");
    // Failing to get memory from the operating system is worded as a server-side shortage, so the
    // headline does not point at the user's input.
    case 335544430:
        return QStringLiteral("Не удалось выделить память у операционной системы.");
    case 335544432:
        return QStringLiteral("Ошибка менеджера блокировок.");
    case 335544434:
        return QStringLiteral("Размер ключа превышает ограничение реализации для индекса.");
    // A null value in part of a unique key has its own text, apart from the duplicate-value
    // headline above.
    case 335544435:
        return QStringLiteral("Пустое значение в составе уникального ключа.");
    case 335544438:
        return QStringLiteral("Функция не определена.");
    case 335544439:
        return QStringLiteral("Не найдена функция с подходящими параметрами.");
    case 335544441:
        return QStringLiteral("Отключение от базы данных завершено с ошибками.");
    case 335544442:
        return QStringLiteral("Система базы данных не может прочитать аргумент.");
    case 335544443:
        return QStringLiteral("Система базы данных не может записать аргумент.");
    case 335544444:
        return QStringLiteral("Операция не поддерживается.");
    case 335544446:
        return QStringLiteral("Данные нельзя изменить.");
    // Concurrent modification gets a wording distinct from the editing conflict above. Two
    // different codes therefore produce two different sentences for similar situations.
    case 335544451:
        return QStringLiteral("Конфликт с одновременным изменением этой записи другим пользователем.");
    case 335544452:
        return QStringLiteral("Продукт не лицензирован.");
    case 335544453:
        return QStringLiteral("Объект используется.");
    case 335544454:
        return QStringLiteral("Не найден фильтр для преобразования подтипа BLOB.");
    case 335544455:
        return QStringLiteral("Нельзя подключиться к активному теневому файлу.");
    case 335544460:
        return QStringLiteral("Файл ручной тени базы данных недоступен.");
    case 335544461:
        return QStringLiteral("Вторичные подключения к серверу не могут проверять базы данных.");
    case 335544462:
        return QStringLiteral("Вторичные подключения к серверу не могут запускать журналирование.");
    case 335544463:
        return QStringLiteral("Генератор не определён.");
    case 335544464:
        return QStringLiteral("Вторичные подключения к серверу не могут запускать ведение журнала.");
    case 335544465:
        return QStringLiteral("Неверный тип BLOB для операции.");
    // The referential-integrity text splits itself with a lone \r and suggests the usual cause:
    // deleting a record that others still point to. It still ends in a period, so ibErrorText's
    // file-name splice can apply to it.
    case 335544466:
        return QStringLiteral("Нарушение ссылочной целостности !\rВозможно Вы пытаетесь удалить запись, на "
                              "которую имеются ссылки.");
    case 335544469:
        return QStringLiteral("Транзакция помечена недействительной и не может быть подтверждена.");
    case 335544470:
        return QStringLiteral("Буфер кэша для страницы недействителен.");
    case 335544471:
        return QStringLiteral("В таблице нет индекса с указанным номером.");
    // The unknown user-and-password text suggests a typing mistake. It does not say whether the
    // name or the password was wrong.
    case 335544472:
        return QStringLiteral("Такие имя и пароль не определены. Возможно Вы их неправильно набрали.");
    case 335544473:
        return QStringLiteral("Неверный дескриптор закладки.");
    case 335544474:
        return QStringLiteral("Неверный уровень блокировки.");
    case 335544475:
        return QStringLiteral("Блокировка таблицы конфликтует с уже существующей блокировкой.");
    case 335544476:
        return QStringLiteral("Запрошенная блокировка записи конфликтует с уже существующей блокировкой.");
    case 335544477:
        return QStringLiteral("Превышено максимальное число индексов таблицы.");
    case 335544481:
        return QStringLiteral("Нет места на диске или ленте, оперативное копирование невозможно продолжить.");
    case 335544482:
        return QStringLiteral(
            "Журналирование допускается, только если база данных ведёт журнал упреждающей записи.");
    case 335544485:
        return QStringLiteral("Неверный дескриптор оператора.");
    case 335544486:
        // A long run of journal and write-ahead-log texts follows. Each of these codes has its own
        // sentence, and none shares a label with another code.
        return QStringLiteral("Сбой подсистемы журнала упреждающей записи.");
    case 335544488:
        return QStringLiteral("Заголовок файла журнала слишком мал.");
    case 335544489:
        return QStringLiteral("Неверная версия файла журнала.");
    case 335544490:
        return QStringLiteral("Файл журнала не последний в цепочке, но отмечен открытым.");
    case 335544491:
        return QStringLiteral(
            "Файл журнала не был закрыт правильно, может потребоваться восстановление базы данных.");
    case 335544492:
        return QStringLiteral("Имя базы данных в файле журнала отличается.");
    case 335544493:
        return QStringLiteral("Неожиданный конец файла журнала.");
    case 335544494:
        return QStringLiteral("Неполная запись в файле журнала.");
    case 335544495:
        return QStringLiteral("Заголовок записи в файле журнала слишком мал.");
    case 335544496:
        return QStringLiteral("Блок файла журнала слишком мал.");
    case 335544499:
        return QStringLiteral("Нельзя перейти к следующему файлу журнала.");
    case 335544500:
        return QStringLiteral("База данных не использует журнал упреждающей записи.");
    case 335544501:
        return QStringLiteral("Нельзя удалить файл журнала при включённом журналировании.");
    case 335544502:
        return QStringLiteral("Ссылка на неверный номер потока.");
    case 335544505:
        return QStringLiteral("Для баз данных с кольцевыми файлами журнала нужно указать файл архива при "
                              "включении долговременного журнала.");
    // The administrator-shutdown text asks the user to close the program. This table has no part
    // in ending it: ShowIBException decides that from e.lostConnection() alone.
    case 335544506:
        return QStringLiteral("Идет отключение базы данных администратором. Закройте программу.");
    case 335544507:
        return QStringLiteral("Номер диапазона обновления уже используется.");
    case 335544508:
        return QStringLiteral("Номер диапазона обновления не найден.");
    case 335544509:
        return QStringLiteral("Набор символов не определён.");
    // The lock-wait timeout has its own headline, apart from the lock-conflict texts above it.
    case 335544510:
        return QStringLiteral("Истекло время ожидания блокировки в транзакции с ожиданием.");
    case 335544511:
        return QStringLiteral("Процедура не определена.");
    case 335544512:
        return QStringLiteral("Входные параметры не соответствуют процедуре.");
    case 335544515:
        return QStringLiteral("Неизвестный код состояния.");
    case 335544516:
        return QStringLiteral("Исключение не определено.");
    case 335544519:
        return QStringLiteral("Неверный дескриптор блокировки.");
    case 335544520:
        return QStringLiteral("Долговременное журналирование уже включено.");
    case 335544521:
        return QStringLiteral(
            "Не удалось перейти к следующему журналу, подробности в журнале сервера Firebird.");
    case 335544522:
        return QStringLiteral(
            "Ошибка ввода-вывода журнала упреждающей записи, подробности в журнале сервера Firebird.");
    case 335544528:
        return QStringLiteral("База данных отключена.");
    case 335544529:
        return QStringLiteral("Нельзя изменить существующую привилегию пользователя.");
    case 335544530:
        return QStringLiteral("Нельзя удалить первичный ключ, на который ссылается внешний ключ.");
    case 335544544:
        return QStringLiteral("Нельзя переименовать столбец, входящий в ограничение целостности.");
    case 335544547:
        return QStringLiteral(
            "Нарушена внутренняя согласованность сервера Firebird: неверный тип ограничения.");
    case 335544553:
        return QStringLiteral("У пользователя нет права передачи привилегий для этой операции.");
    case 335544557:
        return QStringLiteral("Не удалось отключить базу данных.");
    case 335544558:
        return QStringLiteral("Операция нарушает ограничение контроля.");
    // This warning that the database will shut down in a few seconds reaches the user only as a
    // dialog headline; nothing in this document acts on it.
    case 335544560:
        return QStringLiteral("База данных будет отключена через несколько секунд.");
    case 335544563:
        return QStringLiteral("Служба не определена.");
    case 335544564:
        return QStringLiteral("Долговременное журналирование не включено.");
    case 335544565:
        return QStringLiteral("Невозможно преобразовать символ между наборами символов.");
    // Dynamic SQL errors and the parser texts below name only the kind of mistake. The faulty
    // token or position stays in the library message.
    case 335544569:
        return QStringLiteral("Ошибка динамического SQL.");
    case 335544570:
        return QStringLiteral("Неверная команда.");
    case 335544571:
        return QStringLiteral("Неизвестен тип данных константы.");
    case 335544572:
        return QStringLiteral("Неверная ссылка на курсор.");
    case 335544573:
        return QStringLiteral("Неизвестен тип данных.");
    case 335544574:
        return QStringLiteral("Неверное объявление курсора.");
    case 335544575:
        return QStringLiteral("Курсор не допускает изменения.");
    case 335544576:
        return QStringLiteral("Попытка повторно открыть открытый курсор.");
    case 335544577:
        return QStringLiteral("Попытка повторно закрыть закрытый курсор.");
    case 335544578:
        return QStringLiteral("Неизвестный столбец.");
    case 335544580:
        return QStringLiteral("Неизвестная таблица.");
    case 335544581:
        return QStringLiteral("Неизвестная процедура.");
    case 335544582:
        return QStringLiteral("Неизвестный запрос.");
    case 335544584:
        return QStringLiteral("Число изменяемых столбцов не совпадает с числом значений.");
    case 335544586:
        return QStringLiteral("Неизвестная функция.");
    case 335544587:
        return QStringLiteral("Столбец не является BLOB.");
    case 335544588:
        return QStringLiteral("Порядок сортировки не определён для набора символов.");
    case 335544589:
        return QStringLiteral("Порядок сортировки не подходит для указанного набора символов.");
    case 335544590:
        return QStringLiteral("Параметр указан более одного раза.");
    case 335544591:
        return QStringLiteral("Неизвестный параметр транзакции.");
    case 335544592:
        return QStringLiteral("Неверная ссылка на массив.");
    case 335544593:
        return QStringLiteral("Массив объявлен со слишком большим числом измерений.");
    case 335544595:
        return QStringLiteral("Неизвестный триггер.");
    case 335544596:
        return QStringLiteral("Вложенный запрос недопустим в этом месте.");
    case 335544598:
        return QStringLiteral("Для выражения в запросе представления нужно указать имя столбца.");
    case 335544599:
        return QStringLiteral("Число столбцов не совпадает со списком выборки.");
    case 335544604:
        return QStringLiteral("Число столбцов внешнего ключа не совпадает с первичным ключом.");
    case 335544606:
        return QStringLiteral("Вычисление выражения не поддерживается.");
    case 335544608:
        return QStringLiteral("Неожиданный конец команды.");
    case 335544612:
    // This code shares "unknown symbol" with the label above it, out of numeric order.
    case 335544634:
        return QStringLiteral("Символ неизвестен.");
    case 335544613:
        return QStringLiteral("Объединение запросов не поддерживается.");
    case 335544614:
        return QStringLiteral("Неподдерживаемая конструкция динамического SQL.");
    case 335544615:
        return QStringLiteral("Столбец использован вместе с агрегатной функцией.");
    case 335544616:
        return QStringLiteral("Неверная ссылка на столбец.");
    case 335544617:
        return QStringLiteral("Неверное предложение ORDER BY.");
    case 335544618:
        return QStringLiteral("Возврат по значению недопустим для этого типа данных.");
    // The limit of ten parameters for external functions is written into the text as a fixed
    // number. If the real limit were different, only this string would need editing.
    case 335544619:
        return QStringLiteral("Внешние функции не могут иметь больше 10 параметров.");
    case 335544620:
        return QStringLiteral("Псевдоним совпадает с другим псевдонимом в том же операторе.");
    case 335544621:
        return QStringLiteral("Псевдоним совпадает с процедурой в том же операторе.");
    case 335544622:
        return QStringLiteral("Псевдоним совпадает с таблицей в том же операторе.");
    case 335544623:
        return QStringLiteral("Недопустимое использование ключевого слова VALUE.");
    case 335544625:
        return QStringLiteral(
            "Имя узла недопустимо в имени вторичного, теневого, кэш- или журнального файла.");
    case 335544628:
        return QStringLiteral("Не удается создать индекс.");
    case 335544629:
        return QStringLiteral("Журнал упреждающей записи вместе с тенями не допускается.");
    case 335544631:
        return QStringLiteral("Для индекса определено слишком много ключей.");
    case 335544632:
        return QStringLiteral(
            "Для предыдущего файла не указана длина, поэтому нужно указать начальную страницу файла.");
    // The precision and scale ranges, 1 to 18 and zero up to the precision, are likewise fixed
    // inside the strings.
    case 335544635:
        return QStringLiteral("На этом уровне нет псевдонима или таблицы с таким именем.");
    case 335544636:
        return QStringLiteral("Для таблицы нет индекса с таким именем.");
    case 335544641:
        return QStringLiteral("Указанный домен или исходный столбец не существует.");
    case 335544646:
        return QStringLiteral("База данных или файл уже существует.");
    case 335544647:
        return QStringLiteral("Неверный оператор сравнения для операции поиска.");
    case 335544648:
        return QStringLiteral("Потеряно соединение с сервером каналов.");
    case 335544649:
        return QStringLiteral("Неверная контрольная сумма.");
    case 335544650:
        return QStringLiteral("Неверный тип страницы.");
    case 335544651:
        return QStringLiteral(
            "Вставка невозможна: файл только для чтения или находится на носителе только для чтения.");
    case 335544653:
        return QStringLiteral("Не удается подключиться к базе данных паролей.");
    case 335544654:
        return QStringLiteral("Не удается начать транзакцию в базе данных паролей.");
    case 335544655:
        return QStringLiteral("Неверное направление для операции поиска.");
    // Network failures get one text per step: reaching the server, connecting, waiting for a
    // connection, the separate event connection, reading and writing. The user can see where the
    // link broke.
    case 335544656:
        return QStringLiteral("Переменная совпадает с параметром той же процедуры.");
    case 335544657:
        return QStringLiteral("Типы массив, BLOB и дата недопустимы в арифметике.");
    case 335544661:
        return QStringLiteral("Нельзя добавить индекс: корневая страница индексов заполнена.");
    case 335544662:
        return QStringLiteral("Подтип BLOB не определён.");
    case 335544663:
        return QStringLiteral("Слишком много одновременных выполнений одного запроса.");
    case 335544664:
        return QStringLiteral("Повторное указание не поддерживается.");
    case 335544665:
        return QStringLiteral("Дубликат записи.");
    case 335544666:
        return QStringLiteral("Версия сервера слишком стара для всех параметров создания базы данных.");
    case 335544667:
        return QStringLiteral("Удаление базы данных завершено с ошибками.");
    case 335544668:
        return QStringLiteral("Процедура не возвращает значений.");
    case 335544669:
        return QStringLiteral("Число столбцов в списке не совпадает с числом переменных.");
    case 335544673:
        return QStringLiteral("Удаление невозможно.");
    // The "connection lost" headline reaches the dialog only when ShowIBException does not end the
    // program. That happens when db is null, is no longer marked connected, or the error does not
    // report a lost connection.
    case 335544674:
        return QStringLiteral("Нельзя удалить последний столбец таблицы.");
    // The byte limits for user name and password, 31 and 8, are fixed in the texts and are not
    // checked anywhere in this table.
    case 335544675:
        return QStringLiteral("Ошибка сортировки.");
    case 335544676:
        return QStringLiteral("Ошибка сортировки: недостаточно памяти.");
    case 335544677:
        // The security-database user operations (add, change, delete) each get their own sentence,
        // so the failed step is named.
        return QStringLiteral("Слишком много версий записи.");
    case 335544678:
        return QStringLiteral("Неверная позиция ключа.");
    case 335544680:
        return QStringLiteral("Ошибка сортировки: повреждена структура данных.");
    case 335544686:
        return QStringLiteral("Неверный формат файла журнала.");
    case 335544687:
        return QStringLiteral("Промежуточный файл журнала заполнен.");
    case 335544689:
        return QStringLiteral("Ошибка Firebird.");
    case 335544690:
        return QStringLiteral("Кэш переопределён.");
    case 335544691:
        return QStringLiteral("Недостаточно памяти для буферов кэша страниц.");
    case 335544692:
        return QStringLiteral("Журнал переопределён.");
    case 335544693:
        return QStringLiteral("Размер журнала слишком мал.");
    case 335544697:
        return QStringLiteral("Точность должна быть от 1 до 18.");
    case 335544698:
        return QStringLiteral("Масштаб должен быть от нуля до значения точности.");
    case 335544699:
        return QStringLiteral("Ожидалось короткое целое число.");
    case 335544700:
        return QStringLiteral("Ожидалось длинное целое число.");
    case 335544701:
        return QStringLiteral("Ожидалось короткое целое число без знака.");
    case 335544704:
        return QStringLiteral("Не удалось найти компьютер сервера.");
    case 335544705:
        return QStringLiteral("Служба на сервере не определена.");
    case 335544706:
        // External files have two texts, one refusing deletes and one refusing updates of their
        // rows.
        return QStringLiteral("Указанное имя не найдено в файле hosts или в службе доменных имён.");
    case 335544708:
        return QStringLiteral("Неоднозначная ссылка на столбец.");
    case 335544709:
        return QStringLiteral("Неверная ссылка на агрегатную функцию.");
    case 335544711:
        return QStringLiteral("Попытка выполнить неподготовленный оператор динамического SQL.");
    case 335544712:
        return QStringLiteral("Ожидалось положительное значение.");
    case 335544713:
        return QStringLiteral("Неверные значения в структуре SQLDA.");
    case 335544714:
        return QStringLiteral("Неверный идентификатор BLOB-поля.");
    case 335544716:
        return QStringLiteral("Служба сейчас занята.");
    case 335544717:
        return QStringLiteral("Размера стека недостаточно для выполнения запроса.");
    case 335544718:
        return QStringLiteral("Неверный ключ для операции поиска.");
    case 335544719:
        return QStringLiteral("Ошибка инициализации сетевого программного обеспечения.");
    case 335544720:
        return QStringLiteral("Не удается загрузить нужную библиотеку.");
    case 335544721:
        return QStringLiteral("Не удается выполнить сетевой запрос к серверу.");
    case 335544722:
        return QStringLiteral("Не удалось установить соединение.");
    case 335544723:
        return QStringLiteral("Ошибка при ожидании входящего соединения.");
    case 335544724:
        return QStringLiteral("Не удалось установить дополнительное соединение для обработки событий.");
    case 335544725:
        return QStringLiteral("Ошибка при ожидании входящего соединения для событий.");
    case 335544726:
        return QStringLiteral("Ошибка чтения данных из соединения.");
    case 335544727:
        return QStringLiteral("Ошибка записи данных в соединение.");
    case 335544728:
        return QStringLiteral("Нельзя отключить индекс, используемый ограничением целостности.");
    case 335544729:
        return QStringLiteral("Нельзя отключить индекс, используемый первичным или уникальным ключом.");
    case 335544732:
        return QStringLiteral("Доступ к базам данных на файловых серверах не поддерживается.");
    case 335544733:
        return QStringLiteral("Ошибка при создании файла.");
    case 335544734:
        return QStringLiteral("Ошибка при открытии файла.");
    case 335544735:
        return QStringLiteral("Ошибка при закрытии файла.");
    case 335544736:
        return QStringLiteral("Ошибка при чтении из файла.");
    case 335544737:
        return QStringLiteral("Ошибка при записи в файл.");
    case 335544738:
        return QStringLiteral("Ошибка при удалении файла.");
    case 335544739:
        return QStringLiteral("Ошибка при доступе к файлу.");
    case 335544740:
        return QStringLiteral("При выполнении внешней функции пользователя произошла критическая ошибка.");
    case 335544741:
        return QStringLiteral("Соединение с базой данных потеряно.");
    case 335544742:
        return QStringLiteral("Пользователь не может писать в таблицу RDB$USER_PRIVILEGES.");
    case 335544743:
        return QStringLiteral("Размер лексемы превышает ограничение.");
    case 335544744:
        return QStringLiteral(
            "Превышено максимальное число пользователей, обратитесь к администратору базы данных.");
    case 335544745:
        return QStringLiteral(
            "Имя пользователя совпадает с именем роли SQL, обратитесь к администратору базы данных.");
    case 335544747:
        return QStringLiteral("Имя пользователя слишком длинное, допускается не более 31 байта.");
    case 335544748:
        return QStringLiteral("Пароль слишком длинный, допускается не более 8 байт.");
    case 335544749:
        return QStringLiteral("Для этой операции требуется имя пользователя.");
    case 335544750:
        return QStringLiteral("Для этой операции требуется пароль.");
    case 335544751:
        return QStringLiteral("Указан неверный сетевой протокол.");
    case 335544752:
        return QStringLiteral("В базе данных безопасности найдено повторяющееся имя пользователя.");
    case 335544753:
        return QStringLiteral("Указанное имя пользователя не найдено в базе данных безопасности.");
    case 335544754:
        return QStringLiteral("Ошибка при добавлении пользователя.");
    case 335544755:
        return QStringLiteral("Ошибка при изменении записи пользователя.");
    case 335544756:
        return QStringLiteral("Ошибка при удалении записи пользователя.");
    case 335544786:
        return QStringLiteral("Нельзя удалять строки из внешних файлов.");
    case 335544787:
        return QStringLiteral("Нельзя изменять строки во внешних файлах.");
    case 335544789:
        return QStringLiteral("Указанная часть EXTRACT отсутствует во входном типе данных.");
    case 335544793:
        return QStringLiteral("Изменение метаданных не допускается текущим диалектом SQL базы данных.");
    // This label starts the codes above the 3355448xx run. From here to the end the labels keep
    // ascending order.
    case 335741039:
        return QStringLiteral("Ключ -sql_dialect задаёт диалект базы данных.");
    // The domain and column alteration errors each describe which part of the change was refused.
    case 336068812:
        return QStringLiteral("Нельзя переименовать домен: домен с таким именем уже существует.");
    case 336068813:
        return QStringLiteral("Нельзя переименовать столбец: столбец с таким именем уже есть в таблице.");
    case 336068814:
        return QStringLiteral("На столбец таблицы имеются ссылки.");
    case 336068815:
        return QStringLiteral("Нельзя изменить тип данных столбца BLOB или массива.");
    case 336068816:
        return QStringLiteral("Новый размер столбца меньше допустимого.");
    case 336068817:
        return QStringLiteral("Преобразование столбца к указанному типу данных не поддерживается.");
    case 336068818:
        return QStringLiteral("Нельзя изменить символьный тип данных столбца на несимвольный.");
    case 336330754:
        return QStringLiteral("Не указан параметр размера страницы.");
    // The file split and join texts end the table. They name sequence, missing-file and standard
    // input or output problems.
    case 336331015:
        return QStringLiteral("Файл нарушает последовательность.");
    case 336331016:
        return QStringLiteral("Объединение невозможно: один из файлов отсутствует.");
    case 336331017:
        return QStringLiteral("Стандартный ввод не поддерживается при объединении файлов.");
    case 336331018:
        return QStringLiteral(
            "Стандартный вывод не поддерживается при разделении файлов или в подробном режиме.");
    // An unknown code returns an empty string, and ibErrorText then shows its general sentence
    // instead. The error is still logged with its numeric code.
    default:
        return {};
    }
}
