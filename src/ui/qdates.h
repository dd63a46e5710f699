/*
 * Converts between schedule::Day numbers and QDate by way of the model's civil year-month-day
 * form, casting month and day between Qt's int and the model's unsigned fields.
 */
#pragma once

#include "model/dates.h"
#include "schedule/calendar.h"

#include <QDate>

namespace vs::ui {

// Between the engine's day numbers and Qt's dates.
inline QDate qdate(schedule::Day day)
{
    const model::CivilDate date = model::civilFromDays(day);
    return QDate(date.year, static_cast<int>(date.month), static_cast<int>(date.day));
}

inline schedule::Day dayOf(const QDate &date)
{
    return model::daysFromCivil(date.year(), static_cast<unsigned>(date.month()),
                                static_cast<unsigned>(date.day()));
}

} // namespace vs::ui
