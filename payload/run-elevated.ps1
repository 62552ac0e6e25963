<#
.SYNOPSIS
    Runs a PowerShell script with administrator rights, asking through the Windows elevation
    prompt (UAC) when this session does not have them.

.DESCRIPTION
    For administrators who run a payload script by hand, for example:
        powershell.exe -NoProfile -ExecutionPolicy Bypass -File .\run-elevated.ps1 `
            .\install-offline.ps1 -PbxDomain office.pbx.example.com -AuthKey <key>
    Every argument after the script path is handed on as typed, except that a value starting with
    a dash is joined to its parameter name ("-AuthKey:-x7Kq9"), which Windows PowerShell would
    otherwise take for a parameter name of its own. An elevated session runs the script in
    place. Otherwise the script runs in a new elevated PowerShell window; this helper
    waits for it and exits with its exit code (1 when the prompt is declined).

    The arguments of the elevated process are visible in the process list like any command line;
    prefer running the script from an elevated PowerShell when other people use this computer.
    Setup itself never runs this helper.

.PARAMETER ScriptPath
    The script to run; a relative path is taken from the current folder.

.PARAMETER ScriptArguments
    The arguments for the script, as typed.
#>
param(
    [Parameter(Mandatory = $true, Position = 0)]
    [string]$ScriptPath,

    [Parameter(ValueFromRemainingArguments = $true)]
    [string[]]$ScriptArguments = @()
)

Set-StrictMode -Version 2.0
$ErrorActionPreference = 'Stop'

# Quotes one argument so that the new process's command-line parser (CommandLineToArgvW rules)
# gives it back unchanged: Start-Process in Windows PowerShell joins its arguments unquoted.
function ConvertTo-CommandLineArgument {
    param([AllowEmptyString()][string]$Argument)
    if ($Argument.Length -gt 0 -and $Argument -notmatch '[\s"]') { return $Argument }
    # Backslashes before a quote, and before the closing quote, are doubled; quotes are escaped.
    $escaped = $Argument -replace '(\\*)"', '$1$1\"'
    $escaped = $escaped -replace '(\\+)\z', '$1$1'
    return '"' + $escaped + '"'
}

# Windows PowerShell takes an argument after -File that starts with a dash (hyphen-minus, en dash,
# em dash or horizontal bar) for a parameter name, so "-AuthKey -x7Kq9" would leave -AuthKey without
# its value. Such a value travels joined to its parameter ("-AuthKey:-x7Kq9"), as Setup passes it.
$Dashes = @([char]0x2D, [char]0x2013, [char]0x2014, [char]0x2015)

function Test-DashLeading {
    param([AllowEmptyString()][string]$Text)
    return ($Text.Length -gt 0) -and ($Dashes -contains $Text[0])
}

# The names of the script's parameters that take a value (all but switches), read from its param
# block without running it.
function Get-ValueParameterName {
    param([string]$Path)
    $tokens = $null
    $errors = $null
    $ast = [System.Management.Automation.Language.Parser]::ParseFile($Path, [ref]$tokens, [ref]$errors)
    if ($null -eq $ast.ParamBlock) { return @() }
    return @($ast.ParamBlock.Parameters |
        Where-Object { $_.StaticType -ne [System.Management.Automation.SwitchParameter] } |
        ForEach-Object { $_.Name.VariablePath.UserPath })
}

# Joins a parameter name and the dash-leading value after it into one "-Name:value" argument. The
# name may be shortened as PowerShell allows and must name one of $ValueParameters; "-Name:" and its
# value, as Windows PowerShell may hand them over, are joined again the same way.
function Join-DashLeadingValue {
    param([string[]]$Arguments, [string[]]$ValueParameters)
    $joined = New-Object System.Collections.Generic.List[string]
    for ($i = 0; $i -lt $Arguments.Count; $i++) {
        $argument = $Arguments[$i]
        if ($i + 1 -lt $Arguments.Count -and (Test-DashLeading $argument) -and
            $argument.Substring(1) -match '^(\w+)(:?)$') {
            $typed = $Matches[1]
            $hasColon = $Matches[2] -eq ':'
            $candidates = @($ValueParameters | Where-Object { $_ -like ($typed + '*') })
            $exact = @($ValueParameters | Where-Object { $_ -eq $typed })
            $isValueParameter = ($exact.Count -eq 1) -or ($candidates.Count -eq 1)
            if ($isValueParameter -and ($hasColon -or (Test-DashLeading $Arguments[$i + 1]))) {
                $joined.Add($argument.TrimEnd(':') + ':' + $Arguments[$i + 1])
                $i++
                continue
            }
        }
        $joined.Add($argument)
    }
    return ,$joined.ToArray()
}

function Test-Administrator {
    $identity = [System.Security.Principal.WindowsIdentity]::GetCurrent()
    $principal = New-Object System.Security.Principal.WindowsPrincipal($identity)
    return $principal.IsInRole([System.Security.Principal.WindowsBuiltInRole]::Administrator)
}

try {
    if (-not (Test-Path -LiteralPath $ScriptPath -PathType Leaf)) {
        [Console]::Out.WriteLine("[FAIL] Script not found: $ScriptPath. Give the path of a .ps1 file.")
        exit 1
    }
    # The elevated process starts in the system folder, so it needs the full path.
    $fullPath = (Resolve-Path -LiteralPath $ScriptPath).ProviderPath

    $scriptArgumentList = Join-DashLeadingValue $ScriptArguments (Get-ValueParameterName $fullPath)
    $argumentList = @('-NoProfile', '-ExecutionPolicy', 'Bypass', '-File', $fullPath) + $scriptArgumentList
    $commandLine = (@($argumentList | ForEach-Object { ConvertTo-CommandLineArgument $_ })) -join ' '
    $workingDirectory = Split-Path -Parent $fullPath
    # A new powershell.exe in both cases, so that "-Name value" arguments reach the script as the
    # named parameters they were typed as.
    if (Test-Administrator) {
        $process = Start-Process -FilePath 'powershell.exe' -ArgumentList $commandLine -NoNewWindow `
            -WorkingDirectory $workingDirectory -PassThru -Wait
        exit $process.ExitCode
    }

    [Console]::Out.WriteLine('[INFO] Asking for administrator rights to run ' + (Split-Path -Leaf $fullPath) + '...')
    try {
        $process = Start-Process -FilePath 'powershell.exe' -ArgumentList $commandLine -Verb RunAs `
            -WorkingDirectory $workingDirectory -PassThru -Wait
    }
    catch {
        [Console]::Out.WriteLine('[FAIL] The script was not started with administrator rights: ' +
            $_.Exception.Message + ' Accept the elevation prompt, or run it from an elevated PowerShell.')
        exit 1
    }
    [Console]::Out.WriteLine('[INFO] The elevated script ended with exit code ' + $process.ExitCode + '.')
    exit $process.ExitCode
}
catch {
    [Console]::Out.WriteLine('[FAIL] ' + $_.Exception.Message)
    exit 1
}
