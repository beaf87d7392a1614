/*
 * Leaves everything to runMail, whose result becomes the exit status.
 */
#include "mail/run/run.h"

int main(int argc, char** argv) { return dsig::mail::runMail(argc, argv); }
