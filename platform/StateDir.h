#pragma once

#include <string>

// The directory where this program keeps what it writes for the user who
// runs it: $XDG_STATE_HOME/ngfetch, or $HOME/.local/state/ngfetch when that
// variable is unset or not an absolute path (the home from the password
// database when HOME is unset too). Empty when no home can be found. The
// directory itself may not exist yet.
std::string UserStateDirectory();

// The home directory the password database gives the user who runs the
// program; empty when it gives none.
std::string PasswordDatabaseHome();
