#pragma once

// Gives the app's own widgets the roles a screen reader expects of them: the dialog card
// reports a dialog, the error toast an alert and the busy overlay a busy progress bar.
// Safe to call more than once.
void installAccessibleRoles();
