<#
.SYNOPSIS
    Installs or updates the Orvak Proxy Windows service from the files in this folder.

.DESCRIPTION
    Registers the service "OrvakProxy" with NSSM (C:\OrvakProxy\nssm.exe) to run
    C:\OrvakProxy\sipproxy.exe at system start, hands the proxy its PBX domain and tunnel auth key,
    starts the service and checks that the proxy keeps running. Running it again over an existing
    installation stops the service, updates its configuration and starts it again.

    Setup runs this script as:
        powershell.exe -NoProfile -ExecutionPolicy Bypass -File C:\OrvakProxy\install-offline.ps1
                       -PbxDomain <domain> -AuthKey <key>
    with administrator rights and standard input left open. So the script never reads standard
    input, writes only ASCII lines tagged "[INFO] ", "[OK] " or "[FAIL] " to standard output (Setup
    reads them in the ANSI code page and kills a script that stays silent for 180 seconds; slow
    steps print a line every 2 seconds), never prints the auth key, and exits with 0 on success or
    1 after a "[FAIL] " line that says what went wrong and what to do.

    Contract with the proxy build (sipproxy.exe):
        sipproxy.exe reads its settings from C:\OrvakProxy\orvak-proxy.conf, the file
        orvak-proxy.conf in its working directory (the service's AppDirectory). The file is UTF-8
        without a byte-order mark, one "name=value" setting per line; lines starting with "#" are
        comments. The value is everything after the first "=" up to the line end, taken as is
        (no quoting, no trimming). Settings:
            pbx_domain=<the office's PBX domain, e.g. office.pbx.example.com>
            auth_key=<the tunnel auth key from the Orvak portal>
        The proxy writes its log to standard output and standard error; NSSM appends both to
        C:\OrvakProxy\logs\service.log and rotates that file.

    Why a file and not the command line or the environment: arguments in AppParameters and
    variables in AppEnvironmentExtra live in the service's registry key, which every local user
    may read, and a command-line argument is visible in the process list. The configuration file
    is created with an access list that grants SYSTEM (the service account) and Administrators
    only, and the key never leaves this process in any other way.

.PARAMETER PbxDomain
    The office's PBX domain, as issued in the Orvak portal.

.PARAMETER AuthKey
    The tunnel auth key, as issued in the Orvak portal. Never printed.
#>
# Setup always passes both values, so PowerShell never prompts for them; it refuses empty ones.
param(
    [Parameter(Mandatory = $true)]
    [string]$PbxDomain,

    [Parameter(Mandatory = $true)]
    [string]$AuthKey
)

Set-StrictMode -Version 2.0
$ErrorActionPreference = 'Stop'
# Nothing may prompt or draw: standard input is never answered and progress bars are noise here.
$ConfirmPreference = 'None'
$ProgressPreference = 'SilentlyContinue'
Add-Type -AssemblyName System.ServiceProcess

$InstallDir = 'C:\OrvakProxy'
$ServiceName = 'OrvakProxy'
$ServiceDisplayName = 'Orvak Proxy'
$ServiceDescription = 'Tunnels the office IP phones to the Orvak Cloud PBX.'
$ProxyExe = Join-Path $InstallDir 'sipproxy.exe'
$NssmExe = Join-Path $InstallDir 'nssm.exe'
$LogDir = Join-Path $InstallDir 'logs'
$LogFile = Join-Path $LogDir 'service.log'
$ConfigFile = Join-Path $InstallDir 'orvak-proxy.conf'
$PayloadFiles = @('sipproxy.exe', 'nssm.exe', 'install-offline.ps1', 'run-elevated.ps1')
$LogRotateBytes = 10485760
$StopTimeoutSeconds = 60
$StartTimeoutSeconds = 60
$SettleSeconds = 6
$PollSeconds = 2

# Well-known SIDs, so that the access lists do not depend on the language of Windows.
$SystemSid = New-Object System.Security.Principal.SecurityIdentifier('S-1-5-18')
$AdministratorsSid = New-Object System.Security.Principal.SecurityIdentifier('S-1-5-32-544')
$UsersSid = New-Object System.Security.Principal.SecurityIdentifier('S-1-5-32-545')
# Owners only the system or an administrator can give an item: SYSTEM, Administrators and
# TrustedInstaller.
$TrustedOwnerSids = @('S-1-5-18', 'S-1-5-32-544',
    'S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464')
# The install folder's owner and access list as Setup gives them: SYSTEM and Administrators full
# control, Users read and execute, inherited by everything inside, not by what C:\ grants.
$InstallFolderSddl = 'O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)'

# Set by Stop-Install: the text of the "[FAIL]" line for a failure this script recognised.
$script:FailureText = $null

function ConvertTo-LogText {
    param([AllowNull()][AllowEmptyString()][string]$Text)
    if ($null -eq $Text) { return '' }
    # The key must never reach the output, not even inside an error message from Windows.
    if ($AuthKey.Length -gt 0) { $Text = $Text.Replace($AuthKey, '********') }
    $Text = $Text -replace '[\r\n\t]+', ' '
    $Text = $Text -replace '[^\x20-\x7E]', '?'
    return $Text.Trim()
}

# Writes straight to standard output: unlike Write-Output it cannot be swallowed by an assignment
# and is never wrapped to the console width. Console.Out flushes every line.
function Write-Info {
    param([string]$Text)
    [Console]::Out.WriteLine('[INFO] ' + (ConvertTo-LogText $Text))
}

function Write-Ok {
    param([string]$Text)
    [Console]::Out.WriteLine('[OK] ' + (ConvertTo-LogText $Text))
}

function Stop-Install {
    param([string]$Text)
    $script:FailureText = $Text
    throw $Text
}

function Test-Administrator {
    $identity = [System.Security.Principal.WindowsIdentity]::GetCurrent()
    $principal = New-Object System.Security.Principal.WindowsPrincipal($identity)
    return $principal.IsInRole([System.Security.Principal.WindowsBuiltInRole]::Administrator)
}

# Runs nssm.exe and returns its exit code and output. NSSM writes UTF-16, so the output is freed
# of NUL characters; it is kept for the "[FAIL]" line and not passed through.
function Invoke-Nssm {
    param([Parameter(Mandatory = $true)][string[]]$Arguments)
    # Under 'Stop' the first line that a native program writes to standard error would abort.
    $ErrorActionPreference = 'Continue'
    $lines = @(& $NssmExe @Arguments 2>&1 | ForEach-Object { "$_" })
    $code = $LASTEXITCODE
    $text = (($lines -join ' ') -replace "`0", '').Trim()
    return New-Object PSObject -Property @{ ExitCode = $code; Output = $text }
}

function Set-NssmValue {
    param([string]$Name, [string[]]$Value)
    $result = Invoke-Nssm (@('set', $ServiceName, $Name) + $Value)
    if ($result.ExitCode -ne 0) {
        Stop-Install ("NSSM could not set $Name of the service (exit code $($result.ExitCode)): " +
            "$($result.Output) Check that $NssmExe is the 64-bit NSSM 2.24 or later and run Setup again.")
    }
}

function Get-OrvakService {
    return Get-Service -Name $ServiceName -ErrorAction SilentlyContinue
}

# Polls every $PollSeconds and prints a line each time, so that a slow service never looks hung.
function Wait-ServiceStatus {
    param(
        [System.ServiceProcess.ServiceController]$Service,
        [System.ServiceProcess.ServiceControllerStatus]$Status,
        [int]$TimeoutSeconds,
        [string]$Activity
    )
    $elapsed = 0
    while ($true) {
        $Service.Refresh()
        if ($Service.Status -eq $Status) { return $true }
        if ($elapsed -ge $TimeoutSeconds) { return $false }
        Start-Sleep -Seconds $PollSeconds
        $elapsed += $PollSeconds
        Write-Info "$Activity ($elapsed s, service is $($Service.Status))..."
    }
}

function Test-PayloadFile {
    param([string]$Folder, [string]$Name)
    $path = Join-Path $Folder $Name
    if (-not (Test-Path -LiteralPath $path -PathType Leaf)) {
        Stop-Install ("$Name is missing from $Folder. Run Setup again, or copy the complete " +
            'Orvak Proxy package into that folder and rerun this script.')
    }
    if ((Get-Item -LiteralPath $path).Length -eq 0) {
        Stop-Install "$Name in $Folder is empty. Download the Orvak Proxy package again and rerun Setup."
    }
}

function Test-ReparsePoint {
    param([System.IO.FileSystemInfo]$Item)
    return ($Item.Attributes -band [System.IO.FileAttributes]::ReparsePoint) -ne 0
}

# The owner of the item itself; a link is not followed (the caller has refused links by then).
function Get-OwnerSid {
    param([System.IO.FileSystemInfo]$Item)
    $security = $Item.GetAccessControl([System.Security.AccessControl.AccessControlSections]::Owner)
    return $security.GetOwner([System.Security.Principal.SecurityIdentifier]).Value
}

function Get-AccountName {
    param([string]$Sid)
    try {
        $sidObject = New-Object System.Security.Principal.SecurityIdentifier($Sid)
        return $sidObject.Translate([System.Security.Principal.NTAccount]).Value
    }
    catch {
        return $Sid
    }
}

# The first item inside $Folder that an account other than SYSTEM or the administrators could
# change (a link or junction, or an item it owns), described; $null when there is none.
function Find-UntrustedItem {
    param([string]$Folder)
    foreach ($item in @(Get-ChildItem -LiteralPath $Folder -Force)) {
        if (Test-ReparsePoint $item) {
            return "$($item.FullName) is a link or junction"
        }
        $owner = Get-OwnerSid $item
        if ($TrustedOwnerSids -notcontains $owner) {
            return "$($item.FullName) belongs to $(Get-AccountName $owner)"
        }
        if ($item.PSIsContainer) {
            $found = Find-UntrustedItem $item.FullName
            if ($null -ne $found) { return $found }
        }
    }
    return $null
}

# Any user may create folders in C:\. A folder made here gets its final owner and access list in
# the same step; one that was already there is taken only from SYSTEM or the administrators, then
# protected, and refused when it is a link or holds anything another account could change.
function Initialize-InstallFolder {
    if (-not (Test-Path -LiteralPath $InstallDir)) {
        $security = New-Object System.Security.AccessControl.DirectorySecurity
        $security.SetSecurityDescriptorSddlForm($InstallFolderSddl)
        [System.IO.Directory]::CreateDirectory($InstallDir, $security) | Out-Null
    }
    # Checked whether made just now or not: someone may have made it first in the meantime.
    $folder = Get-Item -LiteralPath $InstallDir -Force
    if (Test-ReparsePoint $folder) {
        Stop-Install ("$InstallDir is a link (a symbolic link or junction); Setup installs only " +
            'into a real folder. Remove the link and run Setup again.')
    }
    if (-not $folder.PSIsContainer) {
        Stop-Install "$InstallDir is a file, not a folder. Remove or rename it and run Setup again."
    }
    $owner = Get-OwnerSid $folder
    if ($TrustedOwnerSids -notcontains $owner) {
        Stop-Install ("$InstallDir belongs to $(Get-AccountName $owner), not to SYSTEM or the " +
            'administrators: remove or rename it, then run Setup again.')
    }
    # Closed to other accounts first, so nothing can be added while its content is checked.
    Protect-InstallFolder
    $untrusted = Find-UntrustedItem $InstallDir
    if ($null -ne $untrusted) {
        Stop-Install ("$untrusted, so another account could change what the service runs. " +
            'Remove it (Setup removes such items itself) and run Setup again.')
    }
}

# C:\ lets every authenticated user create and modify files in new folders. The service runs
# sipproxy.exe as SYSTEM from here, so only SYSTEM and Administrators may change the folder.
function Protect-InstallFolder {
    $security = New-Object System.Security.AccessControl.DirectorySecurity
    $security.SetOwner($AdministratorsSid)
    $security.SetAccessRuleProtection($true, $false)
    $inherit = [System.Security.AccessControl.InheritanceFlags]'ContainerInherit, ObjectInherit'
    $propagate = [System.Security.AccessControl.PropagationFlags]::None
    $allow = [System.Security.AccessControl.AccessControlType]::Allow
    foreach ($sid in @($SystemSid, $AdministratorsSid)) {
        $security.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule(
                    $sid, [System.Security.AccessControl.FileSystemRights]::FullControl,
                    $inherit, $propagate, $allow)))
    }
    $security.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule(
                $UsersSid, [System.Security.AccessControl.FileSystemRights]::ReadAndExecute,
                $inherit, $propagate, $allow)))
    [System.IO.Directory]::SetAccessControl($InstallDir, $security)
}

# The file is created with its final access list (SYSTEM and Administrators only) and without
# sharing, so no other account can open it at any moment, then moved over the old one.
function Write-ProxyConfig {
    param([string]$Domain, [string]$Key)
    $security = New-Object System.Security.AccessControl.FileSecurity
    $security.SetOwner($AdministratorsSid)
    $security.SetAccessRuleProtection($true, $false)
    foreach ($sid in @($SystemSid, $AdministratorsSid)) {
        $security.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule(
                    $sid, [System.Security.AccessControl.FileSystemRights]::FullControl,
                    [System.Security.AccessControl.AccessControlType]::Allow)))
    }
    $content = "# Orvak Proxy settings, written by install-offline.ps1. Run Setup again to change them.`n" +
        "pbx_domain=$Domain`n" +
        "auth_key=$Key`n"
    $bytes = (New-Object System.Text.UTF8Encoding($false)).GetBytes($content)
    $temporary = Join-Path $InstallDir ('orvak-proxy.conf.' + [guid]::NewGuid().ToString('N') + '.tmp')
    $stream = New-Object System.IO.FileStream($temporary, [System.IO.FileMode]::CreateNew,
        [System.Security.AccessControl.FileSystemRights]::Write, [System.IO.FileShare]::None,
        4096, [System.IO.FileOptions]::WriteThrough, $security)
    try {
        $stream.Write($bytes, 0, $bytes.Length)
    }
    finally {
        $stream.Dispose()
    }
    try {
        if (Test-Path -LiteralPath $ConfigFile) { [System.IO.File]::Delete($ConfigFile) }
        [System.IO.File]::Move($temporary, $ConfigFile)
    }
    catch {
        [System.IO.File]::Delete($temporary)
        throw
    }
}

# The service's child process is the proxy: NSSM runs as the service process and starts it.
function Test-ProxyProcess {
    $service = Get-CimInstance -ClassName Win32_Service -Filter "Name='$ServiceName'"
    if ($null -eq $service -or $service.ProcessId -eq 0) { return $false }
    $children = @(Get-CimInstance -ClassName Win32_Process -Filter "ParentProcessId=$($service.ProcessId)" |
            Where-Object { $_.Name -eq 'sipproxy.exe' })
    return $children.Count -gt 0
}

try {
    Write-Info 'Orvak Proxy install script started.'

    if (-not (Test-Administrator)) {
        Stop-Install ('Administrator rights are required. Close Setup, right-click it, choose ' +
            '"Run as administrator" and try again.')
    }

    $PbxDomain = $PbxDomain.Trim()
    $AuthKey = $AuthKey.Trim()
    $domainPattern = '^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+\z'
    if ($PbxDomain -notmatch $domainPattern) {
        Stop-Install ('The PBX domain is not a valid domain name. Enter it as shown in the Orvak ' +
            'portal, e.g. office.pbx.example.com, without http:// or a port.')
    }
    if ($AuthKey.Length -lt 8) {
        Stop-Install 'The tunnel auth key is too short. Copy the full key from the Orvak portal and try again.'
    }
    if ($AuthKey -match '[\x00-\x1F\x7F]') {
        Stop-Install ('The tunnel auth key contains control characters such as a line break. ' +
            'Copy the key again from the Orvak portal and try again.')
    }
    Write-Ok "Settings checked (PBX domain $PbxDomain)."

    $sourceDir = $PSScriptRoot
    foreach ($name in $PayloadFiles) { Test-PayloadFile $sourceDir $name }
    $fromInstallDir = [string]::Equals(
        [System.IO.Path]::GetFullPath($sourceDir).TrimEnd('\'), $InstallDir,
        [System.StringComparison]::OrdinalIgnoreCase)
    Write-Ok "Payload files found in $sourceDir."

    Write-Info "Preparing $InstallDir..."
    Initialize-InstallFolder
    # Made inside the protected folder, so it inherits that folder's access list.
    if (-not (Test-Path -LiteralPath $LogDir -PathType Container)) {
        New-Item -ItemType Directory -Path $LogDir -Force | Out-Null
    }
    Write-Ok "$InstallDir is ready; only SYSTEM and Administrators may change it."

    $service = Get-OrvakService
    if ($null -ne $service) {
        Write-Info "Service $ServiceName exists (status $($service.Status)); it will be updated."
        if ($service.Status -ne [System.ServiceProcess.ServiceControllerStatus]::Stopped) {
            if ($service.Status -ne [System.ServiceProcess.ServiceControllerStatus]::StopPending) {
                Write-Info "Stopping service $ServiceName..."
                try {
                    $service.Stop()
                }
                catch {
                    Stop-Install ("Could not stop service ${ServiceName}: $($_.Exception.Message) " +
                        'Restart the computer and run Setup again.')
                }
            }
            if (-not (Wait-ServiceStatus $service 'Stopped' $StopTimeoutSeconds 'Waiting for the service to stop')) {
                Stop-Install ("Service $ServiceName did not stop within $StopTimeoutSeconds seconds. " +
                    'Restart the computer and run Setup again.')
            }
            Write-Ok "Service $ServiceName stopped."
        }

        # A service of this name that another tool registered is replaced by a clean one.
        $imagePath = (Get-ItemProperty -LiteralPath "HKLM:\SYSTEM\CurrentControlSet\Services\$ServiceName").ImagePath
        if ((([string]$imagePath) -replace '"', '') -ne $NssmExe) {
            Write-Info "Service $ServiceName does not run $NssmExe; removing it to register it again."
            $ErrorActionPreference = 'Continue'
            $deleteOutput = (@(& sc.exe delete $ServiceName 2>&1 | ForEach-Object { "$_" }) -join ' ')
            $deleteCode = $LASTEXITCODE
            $ErrorActionPreference = 'Stop'
            # 1072: already marked for deletion; it goes once the last handle to it is closed.
            if ($deleteCode -ne 0 -and $deleteCode -ne 1072) {
                Stop-Install "Could not remove the old $ServiceName service (sc.exe exit code $deleteCode): $deleteOutput"
            }
            $waited = 0
            while ($null -ne (Get-OrvakService)) {
                if ($waited -ge $StopTimeoutSeconds) {
                    Stop-Install ("The old $ServiceName service is still marked for deletion. Close the " +
                        'Services console and Event Viewer (or restart the computer) and run Setup again.')
                }
                Start-Sleep -Seconds $PollSeconds
                $waited += $PollSeconds
                Write-Info "Waiting for Windows to remove the old service ($waited s)..."
            }
            $service = $null
            Write-Ok "Old service $ServiceName removed."
        }
    }

    if (-not $fromInstallDir) {
        Write-Info "Copying the payload files from $sourceDir to $InstallDir..."
        foreach ($name in $PayloadFiles) {
            Copy-Item -LiteralPath (Join-Path $sourceDir $name) -Destination (Join-Path $InstallDir $name) -Force
        }
        Write-Ok "Payload files copied to $InstallDir."
    }

    Write-Info "Writing the proxy settings to $ConfigFile..."
    Write-ProxyConfig $PbxDomain $AuthKey
    Write-Ok 'Proxy settings written; only SYSTEM and Administrators can read them.'

    if ($null -eq $service) {
        Write-Info "Registering service $ServiceName with NSSM..."
        $result = Invoke-Nssm @('install', $ServiceName, $ProxyExe)
        if ($result.ExitCode -ne 0) {
            Stop-Install ("NSSM could not register the service (exit code $($result.ExitCode)): " +
                "$($result.Output) Restart the computer and run Setup again.")
        }
    }
    else {
        Write-Info "Updating the configuration of service $ServiceName..."
    }
    Set-NssmValue 'Application' $ProxyExe
    Set-NssmValue 'AppDirectory' $InstallDir
    # NSSM 2.24 leaves the service of a console program PAUSED on Windows 10 1703 and later unless
    # the program runs without a console; set on every install and update.
    Set-NssmValue 'AppNoConsole' '1'
    # Arguments left over from an older installation would reach the new proxy.
    $result = Invoke-Nssm @('reset', $ServiceName, 'AppParameters')
    if ($result.ExitCode -ne 0) {
        Stop-Install "NSSM could not clear the service's arguments (exit code $($result.ExitCode)): $($result.Output)"
    }
    Set-NssmValue 'DisplayName' $ServiceDisplayName
    Set-NssmValue 'Description' $ServiceDescription
    # The settings file grants SYSTEM, so the service keeps running as LocalSystem.
    Set-NssmValue 'ObjectName' 'LocalSystem'
    Set-NssmValue 'Start' 'SERVICE_AUTO_START'
    Set-NssmValue 'AppStdout' $LogFile
    Set-NssmValue 'AppStderr' $LogFile
    Set-NssmValue 'AppRotateFiles' '1'
    Set-NssmValue 'AppRotateOnline' '1'
    Set-NssmValue 'AppRotateBytes' ([string]$LogRotateBytes)
    Set-NssmValue 'AppExit' @('Default', 'Restart')
    Set-NssmValue 'AppRestartDelay' '5000'
    Write-Ok "Service $ServiceName configured: automatic start, log $LogFile."

    Write-Info "Starting service $ServiceName..."
    $service = Get-OrvakService
    if ($null -eq $service) {
        Stop-Install "Service $ServiceName is not registered after NSSM reported success. Run Setup again."
    }
    try {
        $service.Start()
    }
    catch {
        Stop-Install ("Could not start service ${ServiceName}: $($_.Exception.Message) " +
            "See $LogFile and the Windows event log (System) for the reason.")
    }
    if (-not (Wait-ServiceStatus $service 'Running' $StartTimeoutSeconds 'Waiting for the service to start')) {
        Stop-Install ("Service $ServiceName did not start within $StartTimeoutSeconds seconds. " +
            "See $LogFile and the Windows event log (System) for the reason.")
    }

    # NSSM reports Running as soon as it has launched the proxy; a proxy that exits at once shows
    # only a moment later, when NSSM pauses the service before restarting it.
    $settled = 0
    while ($settled -lt $SettleSeconds) {
        Start-Sleep -Seconds $PollSeconds
        $settled += $PollSeconds
        Write-Info "Checking that the proxy keeps running ($settled/$SettleSeconds s)..."
    }
    $service.Refresh()
    if ($service.Status -ne [System.ServiceProcess.ServiceControllerStatus]::Running) {
        Stop-Install ("Service $ServiceName stopped right after it started (status $($service.Status)). " +
            "Check the PBX domain and auth key, and see $LogFile for the reason.")
    }
    $proxyRunning = $null
    try {
        $proxyRunning = Test-ProxyProcess
    }
    catch {
        Write-Info "Could not list the service's processes ($($_.Exception.Message)); relying on the service status."
    }
    if ($proxyRunning -eq $false) {
        Stop-Install ("Service $ServiceName is running but sipproxy.exe is not. Check the PBX domain and " +
            "auth key, and see $LogFile for the reason.")
    }
    Write-Ok "Service $ServiceName is running."
    Write-Ok "Orvak Proxy is installed for $PbxDomain."
    exit 0
}
catch {
    if ($null -ne $script:FailureText) {
        [Console]::Out.WriteLine('[FAIL] ' + (ConvertTo-LogText $script:FailureText))
        exit 1
    }
    $where = ''
    if ($null -ne $_.InvocationInfo -and $_.InvocationInfo.ScriptLineNumber -gt 0) {
        $where = ' (install-offline.ps1 line ' + $_.InvocationInfo.ScriptLineNumber + ')'
    }
    [Console]::Out.WriteLine('[FAIL] Unexpected error' + $where + ': ' +
        (ConvertTo-LogText $_.Exception.Message) + ' Run Setup again; if it fails again, send ' +
        'this message and ' + $LogFile + ' to Orvak support.')
    exit 1
}
