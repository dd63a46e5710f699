/*
 * Builds, on first use, a fixed list of three starter plans and hands every caller the same list
 * by reference. Each entry is five strings in aggregate order: an id prefixed "sys_", a display
 * name, a one-line description, a category, and a whole plan as Microsoft Project XML. Each plan
 * is a flat chain of top-level tasks ending in a zero-length milestone. Tasks are linked through
 * PredecessorLink elements that point at earlier UIDs. Nothing here edits the list; moving the
 * dates happens wherever a template is used.
 */
#include "service/systemtemplates.h"

namespace vs::service {

// Small plans, compiled in so a fresh server offers something to start from;
// their dates are moved to the start date chosen when one is used.
const std::vector<SystemTemplate> &systemTemplates()
{
    static const std::vector<SystemTemplate> list = {
        {QStringLiteral("sys_office_move"), QStringLiteral("Office move"),
         QStringLiteral("Choose the space, plan it, fit it out and move in."),
         QStringLiteral("Operations"), QStringLiteral(R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project">
  <Name>Office move</Name>
  <StartDate>2027-01-04T08:00:00</StartDate>
  <Tasks>
    <Task><UID>1</UID><ID>1</ID><Name>Choose the new office</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-01-04T08:00:00</Start><Finish>2027-01-08T17:00:00</Finish><Duration>PT40H0M0S</Duration></Task>
    <Task><UID>2</UID><ID>2</ID><Name>Plan the floor layout</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-01-11T08:00:00</Start><Finish>2027-01-15T17:00:00</Finish><Duration>PT40H0M0S</Duration>
      <PredecessorLink><PredecessorUID>1</PredecessorUID><Type>1</Type></PredecessorLink></Task>
    <Task><UID>3</UID><ID>3</ID><Name>Order furniture and network</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-01-18T08:00:00</Start><Finish>2027-01-29T17:00:00</Finish><Duration>PT80H0M0S</Duration>
      <PredecessorLink><PredecessorUID>2</PredecessorUID><Type>1</Type></PredecessorLink></Task>
    <Task><UID>4</UID><ID>4</ID><Name>Pack and move</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-02-01T08:00:00</Start><Finish>2027-02-03T17:00:00</Finish><Duration>PT24H0M0S</Duration>
      <PredecessorLink><PredecessorUID>3</PredecessorUID><Type>1</Type></PredecessorLink></Task>
    <Task><UID>5</UID><ID>5</ID><Name>First day in the new office</Name><OutlineLevel>1</OutlineLevel><Milestone>1</Milestone>
      <Start>2027-02-04T08:00:00</Start><Finish>2027-02-04T08:00:00</Finish><Duration>PT0H0M0S</Duration>
      <PredecessorLink><PredecessorUID>4</PredecessorUID><Type>1</Type></PredecessorLink></Task>
  </Tasks>
</Project>
)xml")},
        {QStringLiteral("sys_website_launch"), QStringLiteral("Website launch"),
         QStringLiteral("Content, design, build and testing up to the launch day."),
         QStringLiteral("Marketing"), QStringLiteral(R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project">
  <Name>Website launch</Name>
  <StartDate>2027-01-04T08:00:00</StartDate>
  <Tasks>
    <Task><UID>1</UID><ID>1</ID><Name>Agree the content and pages</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-01-04T08:00:00</Start><Finish>2027-01-08T17:00:00</Finish><Duration>PT40H0M0S</Duration></Task>
    <Task><UID>2</UID><ID>2</ID><Name>Design the pages</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-01-11T08:00:00</Start><Finish>2027-01-22T17:00:00</Finish><Duration>PT80H0M0S</Duration>
      <PredecessorLink><PredecessorUID>1</PredecessorUID><Type>1</Type></PredecessorLink></Task>
    <Task><UID>3</UID><ID>3</ID><Name>Build the site</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-01-25T08:00:00</Start><Finish>2027-02-12T17:00:00</Finish><Duration>PT120H0M0S</Duration>
      <PredecessorLink><PredecessorUID>2</PredecessorUID><Type>1</Type></PredecessorLink></Task>
    <Task><UID>4</UID><ID>4</ID><Name>Write and load the content</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-01-11T08:00:00</Start><Finish>2027-01-29T17:00:00</Finish><Duration>PT120H0M0S</Duration>
      <PredecessorLink><PredecessorUID>1</PredecessorUID><Type>1</Type></PredecessorLink></Task>
    <Task><UID>5</UID><ID>5</ID><Name>Test on phones and browsers</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-02-15T08:00:00</Start><Finish>2027-02-19T17:00:00</Finish><Duration>PT40H0M0S</Duration>
      <PredecessorLink><PredecessorUID>3</PredecessorUID><Type>1</Type></PredecessorLink>
      <PredecessorLink><PredecessorUID>4</PredecessorUID><Type>1</Type></PredecessorLink></Task>
    <Task><UID>6</UID><ID>6</ID><Name>Launch</Name><OutlineLevel>1</OutlineLevel><Milestone>1</Milestone>
      <Start>2027-02-22T08:00:00</Start><Finish>2027-02-22T08:00:00</Finish><Duration>PT0H0M0S</Duration>
      <PredecessorLink><PredecessorUID>5</PredecessorUID><Type>1</Type></PredecessorLink></Task>
  </Tasks>
</Project>
)xml")},
        {QStringLiteral("sys_team_event"), QStringLiteral("Team event"),
         QStringLiteral("Date, venue, invitations and arrangements for one day."),
         QStringLiteral("Events"), QStringLiteral(R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project">
  <Name>Team event</Name>
  <StartDate>2027-01-04T08:00:00</StartDate>
  <Tasks>
    <Task><UID>1</UID><ID>1</ID><Name>Set the date and budget</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-01-04T08:00:00</Start><Finish>2027-01-05T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task>
    <Task><UID>2</UID><ID>2</ID><Name>Book the venue</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-01-06T08:00:00</Start><Finish>2027-01-12T17:00:00</Finish><Duration>PT40H0M0S</Duration>
      <PredecessorLink><PredecessorUID>1</PredecessorUID><Type>1</Type></PredecessorLink></Task>
    <Task><UID>3</UID><ID>3</ID><Name>Send the invitations</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-01-13T08:00:00</Start><Finish>2027-01-14T17:00:00</Finish><Duration>PT16H0M0S</Duration>
      <PredecessorLink><PredecessorUID>2</PredecessorUID><Type>1</Type></PredecessorLink></Task>
    <Task><UID>4</UID><ID>4</ID><Name>Arrange food and travel</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-01-13T08:00:00</Start><Finish>2027-01-22T17:00:00</Finish><Duration>PT64H0M0S</Duration>
      <PredecessorLink><PredecessorUID>2</PredecessorUID><Type>1</Type></PredecessorLink></Task>
    <Task><UID>5</UID><ID>5</ID><Name>Event day</Name><OutlineLevel>1</OutlineLevel><Milestone>1</Milestone>
      <Start>2027-01-25T08:00:00</Start><Finish>2027-01-25T08:00:00</Finish><Duration>PT0H0M0S</Duration>
      <PredecessorLink><PredecessorUID>3</PredecessorUID><Type>1</Type></PredecessorLink>
      <PredecessorLink><PredecessorUID>4</PredecessorUID><Type>1</Type></PredecessorLink></Task>
  </Tasks>
</Project>
)xml")},
    };
    // The reference stays valid for the program's lifetime, so callers may keep it or iterate it
    // without copying. Its contents never change after the first call.
    return list;
}

} // namespace vs::service
