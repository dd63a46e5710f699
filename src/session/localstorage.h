#pragma once

namespace vs::session {} // namespace vs::session
