/*
 * Sends one goal position to the servo. The goal is put into the table before identification and
 * sent again by WriteGoal afterwards, and "Goal:" is printed only when that second write went
 * through.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "cli/exit_codes.h"
#include "cli/numbers.h"
#include "cli/position.h"
#include "motion/position_io.h"
#include "table/servo_table.h"

namespace quandor::cli {

void AddPositionGoal(CLI::App& position, CommandList& commands) {
    CLI::App* command = position.add_subcommand(
        "goal", "Identify the servo for the position page and send it a goal position");
    // The option holds only a reference to this int. The copy of the shared_ptr in the lambda
    // keeps it alive once this function has returned.
    auto goal = std::make_shared<int>(0);
    command
        ->add_option(
            "N", *goal,
            "goal position, " + std::to_string(kMinPosition) + ".." + std::to_string(kMaxPosition))
        ->required()
        ->transform(NumberIn(kMinPosition, kMaxPosition));
    commands.push_back(
        {command, [goal](Session& session) {
             CServoUsb& link = session.Link();
             ServoTable table = StartingTable();
             // Entering the page sends the image's goal: make that the one
             // asked for, so the servo heads straight there.
             table.Set16(reg::GoalPosition, static_cast<std::int16_t>(*goal));
             // The returns spell out int{} so that the lambda deduces one return type, whatever
             // type the exit constants have.
             if (!TakeServoForPosition(link, table)) return int{kExitDevice};
             if (ExchangeFailed(WriteGoal(link, table, static_cast<std::int16_t>(*goal)),
                                "Write Servo Fail", "write of GoalPosition"))
                 return int{kExitDevice};
             std::printf("Goal:%d\n", *goal);
             return int{kExitOk};
         }});
}

}  // namespace quandor::cli
