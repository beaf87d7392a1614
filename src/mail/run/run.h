#pragma once

namespace dsig::mail {

// The whole program: gives the exit status, 0 when a block was found, 1
// when none was, 2 after an error.
int runMail(int argc, char** argv);

}  // namespace dsig::mail
