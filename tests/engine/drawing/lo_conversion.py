"""LibreOffice's conversion of a file for the drawing read-back programs beside this one."""
import os
import subprocess


def converted(source, work, extension):
    """Converts the file to that extension ("xlsx", "ods") into the folder work, with a profile of the
    folder's own (soffice on PATH: the tests' shared office), and gives the converted file's path."""
    profile = "file://" + os.path.join(work, "profile")
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", extension,
                    "--outdir", work, source], check=True, capture_output=True)
    return os.path.join(work, os.path.splitext(os.path.basename(source))[0] + "." + extension)
