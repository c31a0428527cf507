"""LibreOffice run headless for the tests: one conversion of workbooks, with a
profile of its own in the test's scratch folder (so a run never meets a
user's or another test's), within a time limit."""
import os
import subprocess


def convert(books, target, folder, timeout=240):
    """Converts `books` into `target` ("pdf", "csv:...") in `folder`; returns
    the failures it saw (soffice's exit status or an error it printed)."""
    converted = subprocess.run(
        ["soffice", "-env:UserInstallation=file://" + os.path.join(folder, "lo-profile"), "--headless",
         "--convert-to", target, "--outdir", folder] + list(books),
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
    output = converted.stdout.decode("utf-8", "replace")
    failures = []
    if converted.returncode != 0:
        failures.append("soffice failed: " + output)
    if "Error" in output:
        failures.append("soffice reported: " + output)
    return failures, output
